// File names: full paths, pieces, extensions and composition. Names use "/" and are upper-cased (ASCII
// letters only: other bytes, such as those of UTF-8 names, pass unchanged).
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/code4.h"
#include "platform/platform.h"

namespace {

// Only ASCII a-z are changed, so UTF-8 bytes pass through as they are.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

void upper_in_place(char* s, std::size_t len) {
  for (std::size_t i = 0; i < len; ++i) s[i] = upper(s[i]);
}

// Offset of the last component of name (after its last "/").
std::size_t last_component(std::string_view name) {
  // For "/A/B.DBF" this is 3; a name with no "/" gives 0.
  const std::size_t slash = name.rfind('/');
  return slash == std::string_view::npos ? 0 : slash + 1;
}

// Offset of the extension's "." (the last "." of the last component), or npos.
std::size_t extension_dot(std::string_view name) {
  // A dot that sits only in a directory is ignored: "DIR.X/FILE" has its dot at 3, which is below
  // the last component at 6, so the result is npos.
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot >= last_component(name) ? dot : std::string_view::npos;
}

// Makes path absolute (below cwd when relative) and normalises it: "." and empty components dropped,
// ".." removes the component before it. false when ".." climbs above the root.
bool normalise(std::string_view cwd, std::string_view name, std::string& out) {
  std::vector<std::string_view> parts;
  // Splits the path on "/". Empty parts (from "//" or a trailing "/") and "." are skipped. For
  // example, cwd "/home/u" with name "../x/./y" gives "/home/x/y".
  auto take = [&parts](std::string_view path) {
    while (!path.empty()) {
      const std::size_t slash = path.find('/');
      const std::string_view part = path.substr(0, slash);
      path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
      if (part.empty() || part == ".") continue;
      if (part == "..") {
        // A ".." with no component left to remove fails rather than stopping at the root.
        if (parts.empty()) return false;
        parts.pop_back();
      } else {
        parts.push_back(part);
      }
    }
    return true;
  };
  // Only relative names start from the components of cwd; an absolute name ignores cwd.
  if (!name.starts_with('/') && !take(cwd)) return false;
  if (!take(name)) return false;
  out.clear();
  for (std::string_view part : parts) {
    out += '/';
    out += part;
  }
  if (out.empty()) out = "/";
  return true;
}

}  // namespace

// Trims trailing spaces, adds ext when the name has no extension, or replaces the existing one
// when replace is non-zero, then upper-cases. For example, "data.dbf  " with "cdx" and replace 1
// becomes "DATA.CDX"; this needs size >= 9 for the dot and the terminator.
int u4nameExt(char* name, unsigned size, const char* ext, int replace) {
  if (name == nullptr || ext == nullptr) return error4raise(nullptr, kErrParmNull, loc4::u4nameExt);
  std::size_t len = std::strlen(name);
  while (len > 0 && name[len - 1] == ' ') --len;
  const std::size_t dot = extension_dot(std::string_view(name, len));
  if (dot == std::string_view::npos || replace != 0) {
    // A leading "." in ext is skipped, so ".cdx" and "cdx" give the same result.
    if (*ext == '.') ++ext;
    const std::size_t at = dot == std::string_view::npos ? len : dot;
    const std::size_t ext_len = std::strlen(ext);
    if (at + 1 + ext_len + 1 > size) return error4raise(nullptr, kErrParm, loc4::u4nameExt);
    name[at] = '.';
    std::memcpy(name + at + 1, ext, ext_len);
    len = at + 1 + ext_len;
  }
  // The terminator at len also cuts off the trimmed spaces and any longer old extension.
  name[len] = '\0';
  upper_in_place(name, len);
  return 0;
}

// The current directory is fetched only for relative names. The result must fit both kU4nameMax
// and size; on failure out stays empty.
int u4nameCurrent(char* out, unsigned size, const char* name) {
  if (out == nullptr || name == nullptr) return error4raise(nullptr, kErrParmNull, loc4::u4nameCurrent);
  if (size > 0) out[0] = '\0';
  std::string cwd;
  if (*name != '/') {
    char buf[4096];
    if (plat_current_dir(buf, sizeof buf) != PlatErr::none)
      return error4raiseText(nullptr, kErrParm, loc4::u4nameCurrent, name);
    cwd = buf;
  }
  std::string full;
  if (!normalise(cwd, name, full) || full.size() > kU4nameMax - 1 || full.size() + 1 > size)
    return error4raiseText(nullptr, kErrParm, loc4::u4nameCurrent, name);
  std::memcpy(out, full.c_str(), full.size() + 1);
  upper_in_place(out, full.size());
  return 0;
}

// Unlike u4nameDirectory, this cuts the piece silently to size - 1. For example, "/a/b.dbf" with
// withPath 0 and withExt 0 gives "B".
void u4namePiece(char* out, unsigned size, const char* name, int withPath, int withExt) {
  if (out != nullptr && size > 0) out[0] = '\0';
  if (out == nullptr || name == nullptr) {
    error4raise(nullptr, kErrParmNull, loc4::u4namePiece);
    return;
  }
  if (size == 0) return;
  const std::string_view whole(name);
  const std::size_t from = withPath != 0 ? 0 : last_component(whole);
  std::size_t to = whole.size();
  if (withExt == 0) {
    const std::size_t dot = extension_dot(whole);
    if (dot != std::string_view::npos) to = dot;
  }
  std::size_t len = to - from;
  if (len > size - 1) len = size - 1;
  std::memcpy(out, name + from, len);
  out[len] = '\0';
  upper_in_place(out, len);
}

// Returns the length of the directory part including its trailing "/": "/a/b.dbf" gives "/A/" and
// 3, and a name with no "/" gives 0.
int u4nameDirectory(char* out, unsigned size, const char* name) {
  if (out == nullptr || name == nullptr)
    return error4raise(nullptr, kErrParmNull, loc4::u4nameDirectory);
  if (size > 0) out[0] = '\0';
  const std::size_t len = last_component(name);
  // A directory cut short would name another directory: refuse instead.
  if (len > kU4nameDirectoryMax || len + 1 > size)
    return error4raiseText(nullptr, kErrParm, loc4::u4nameDirectory, name);
  std::memcpy(out, name, len);
  out[len] = '\0';
  upper_in_place(out, len);
  return static_cast<int>(len);
}

// Writes at most 3 bytes and no terminator. It takes the first "." of the last component, so
// "a.tar.gz" gives "TAR" and returns 3.
int u4nameRetExt(char* out, const char* name) {
  if (name == nullptr) return error4raise(nullptr, kErrParm, loc4::u4nameRetExt);
  if (out == nullptr) return error4raise(nullptr, kErrParmNull, loc4::u4nameRetExt);
  std::memset(out, 0, 3);
  const std::string_view last = std::string_view(name).substr(last_component(name));
  const std::size_t dot = last.find('.');
  if (dot == std::string_view::npos) return 0;
  const std::string_view ext = last.substr(dot + 1, 3);
  std::memcpy(out, ext.data(), ext.size());
  upper_in_place(out, ext.size());
  return static_cast<int>(ext.size());
}

void u4nameBuild(char* out, unsigned size, const char* drive, const char* directory,
                 const char* name) {
  if (out == nullptr || name == nullptr) {
    error4raise(nullptr, kErrParmNull, loc4::u4nameBuild);
    return;
  }
  const std::size_t cap = size < kU4nameBuildMax ? size : kU4nameBuildMax;
  if (cap == 0) return;
  const bool absolute = *name == '/';
  std::string result;
  if (!absolute) {
    // The drive is used only when it is exactly two characters long.
    if (drive != nullptr && std::strlen(drive) == 2) result = drive;
    if (directory != nullptr && *directory != '\0') {
      // A "/" goes between the drive and the directory unless the directory starts with one.
      if (!result.empty() && *directory != '/') result += '/';
      result += directory;
    }
  }
  // An empty directory means the current one: the name stays relative rather than going to the root.
  if ((absolute || !result.empty()) && !result.ends_with('/')) result += '/';
  // The absolute name's own leading "/" is dropped because the previous step already added one;
  // drive and directory are not used for absolute names.
  result += absolute ? name + 1 : name;
  const std::size_t len = result.size() < cap - 1 ? result.size() : cap - 1;
  std::memcpy(out, result.data(), len);
  out[len] = '\0';
}
