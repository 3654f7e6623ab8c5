// Paths: case-insensitive lookup of each component, the lexical full path, the current directory, the
// program's own path and the temporary directory.
//
// Windows compares file names without regard to case; the engine keeps its names upper-cased
// (/HOME/ANN/@VORLANE/ACCOUNTS.DBF) while the files on disk are spelled as their makers spelled them
// (/home/ann/@Vorlane/accounts.dbf). Each component is therefore looked up in its directory: the entry
// of exactly that name when there is one (one lstat), otherwise the first entry in byte order that
// matches without regard to the case of ASCII letters (one directory scan, whose answer is kept while
// the directory is unchanged: platform_lookup_cache.cpp). Taking the first in byte order makes the
// choice the same every run when a directory holds both "a.dbf" and "A.DBF".
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

#include "platform/platform_internal.h"

namespace {

using plat_internal::fail;
using plat_internal::fail_errno;
using plat_internal::fault_check;

char lower_ascii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_case(const char* a, const std::string& b) {
  std::size_t i = 0;
  for (; a[i] != '\0' && i < b.size(); ++i)
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  return a[i] == '\0' && i == b.size();
}

std::string join(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  if (dir.back() == '/') return dir + name;
  return dir + "/" + name;
}

// The first entry of dir (in byte order) whose name equals name without regard to case. 0 and the name
// in *found when there is one; ENOENT when there is none; the errno of opening or reading the directory.
int find_ignoring_case(const std::string& dir, const std::string& name, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return errno;
  bool any = false;
  int rc = 0;
  for (;;) {
    errno = 0;
    const dirent* e = readdir(d);
    if (e == nullptr) {
      rc = errno;
      break;
    }
    if (!equal_ignoring_case(e->d_name, name)) continue;
    if (!any || std::strcmp(e->d_name, found->c_str()) < 0) *found = e->d_name;
    any = true;
  }
  closedir(d);
  if (rc != 0) return rc;
  return any ? 0 : ENOENT;
}

// The base name (before the last ".") and the extension (after it; empty without a ".").
std::pair<std::string, std::string> split_extension(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {name, {}};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

bool has_upper_ascii(const std::string& text) {
  for (const char c : text)
    if (c >= 'A' && c <= 'Z') return true;
  return false;
}

std::string cased(std::string text, bool upper_case) {
  for (char& c : text) {
    if (upper_case && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper_case) c = lower_ascii(c);
  }
  return text;
}

// The entry of dir whose base name equals base without regard to case: the one spelled exactly so
// when there is one (the file an open of the same spelling finds), else the first in byte order.
// False when there is none or the directory cannot be read.
bool find_base_neighbour(const std::string& dir, const std::string& base, std::string* found) {
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (d == nullptr) return false;
  bool any = false;
  bool exact = false;
  for (;;) {
    const dirent* e = readdir(d);
    if (e == nullptr) break;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    const std::string entry_base = split_extension(e->d_name).first;
    if (!equal_ignoring_case(entry_base.c_str(), base)) continue;
    const bool entry_exact = entry_base == base;
    if (!any || (entry_exact && !exact) ||
        (entry_exact == exact && std::strcmp(e->d_name, found->c_str()) < 0)) {
      *found = e->d_name;
      exact = entry_exact;
    }
    any = true;
  }
  closedir(d);
  return any;
}

std::string current_dir_text(int* code) {
  std::string buf(256, '\0');
  for (;;) {
    if (getcwd(buf.data(), buf.size()) != nullptr) {
      buf.resize(std::strlen(buf.c_str()));
      *code = 0;
      return buf;
    }
    if (errno != ERANGE) {
      *code = errno;
      return {};
    }
    buf.resize(buf.size() * 2);
  }
}

std::string readlink_text(const char* link, int* code) {
  std::string buf(256, '\0');
  for (;;) {
    const ssize_t n = readlink(link, buf.data(), buf.size());
    if (n < 0) {
      *code = errno;
      return {};
    }
    if (static_cast<std::size_t>(n) < buf.size()) {
      buf.resize(static_cast<std::size_t>(n));
      *code = 0;
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace

namespace plat_internal {

Resolved resolve(const char* path) {
  Resolved r;
  if (path == nullptr || path[0] == '\0') {
    r.missing_code = ENOENT;
    r.last_missing = true;
    return r;
  }
  std::string cur = path[0] == '/' ? "/" : "";
  bool missing = false;
  bool last_seen = false;  // the last component was found by its own lstat() just now
  const char* p = path;
  while (*p != '\0') {
    while (*p == '/') ++p;
    if (*p == '\0') break;
    const char* end = std::strchr(p, '/');
    if (end == nullptr) end = p + std::strlen(p);
    const std::string comp(p, end);
    p = end;
    const std::string exact = join(cur, comp);
    struct stat st;
    last_seen = false;
    if (missing || comp == "." || comp == "..") {
      cur = exact;
      continue;
    }
    int code = 0;
    std::string kept;
    const bool known = kept_lookup(cur, comp, &code, &kept);
    if (known && code == 0) {
      cur = join(cur, kept);
      continue;
    }
    if (!known) {
      if (lstat(exact.c_str(), &st) == 0) {
        cur = exact;
        last_seen = true;
        continue;
      }
      code = errno;
    }
    if (!known && code == ENOENT) {
      std::string found;
      code = lookup_ignoring_case(cur, comp, &found, find_ignoring_case);
      if (code == 0) {
        cur = join(cur, found);
        continue;
      }
    }
    missing = true;
    r.missing_code = code;
    r.last_missing = true;
    cur = exact;
    // A component after the first missing one means the missing one was a directory.
    const char* rest = p;
    while (*rest == '/') ++rest;
    if (*rest != '\0') r.last_missing = false;
  }
  r.path = cur.empty() ? "." : cur;
  if (!missing && last_seen) {
    r.exists = true;
  } else if (!missing) {
    struct stat st;
    if (lstat(r.path.c_str(), &st) == 0) {
      r.exists = true;
    } else {
      r.missing_code = errno;
    }
  }
  return r;
}

std::string new_file_path(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string dir = directory_of(path);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (name.empty() || name == "." || name == "..") return path;
  const auto [base, ext] = split_extension(name);
  std::string spelled;
  std::string neighbour;
  if (find_base_neighbour(dir, base, &neighbour)) {
    // Other programs find a table's index and memo file by the table's own spelling.
    const auto [neighbour_base, neighbour_ext] = split_extension(neighbour);
    spelled = neighbour_base;
    if (name.find('.') != std::string::npos) spelled += "." + cased(ext, has_upper_ascii(neighbour_ext));
  } else {
    spelled = cased(name, false);
  }
  return slash == std::string::npos ? spelled : path.substr(0, slash + 1) + spelled;
}

std::string display_path(const char* path) {
  const Resolved r = resolve(path);
  return !r.exists && r.last_missing ? new_file_path(r.path) : r.path;
}

std::string directory_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {};
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace plat_internal

PlatErr plat_resolve_path(const char* path, char* out, std::size_t out_size, bool* exists) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return plat_internal::guarded([&] {
    if (path == nullptr || exists == nullptr) return fail(PlatErr::other, EINVAL);
    const plat_internal::Resolved r = plat_internal::resolve(path);
    const PlatErr e = plat_internal::copy_out(r.path, out, out_size);
    if (e == PlatErr::none) *exists = r.exists;
    return e;
  });
}

void plat_display_path(const char* path, char* out, std::size_t out_size) {
  if (out == nullptr || out_size == 0) return;
  out[0] = '\0';
  if (path == nullptr) return;
  try {
    const std::string shown = plat_internal::display_path(path);
    const std::size_t n = shown.size() < out_size - 1 ? shown.size() : out_size - 1;
    std::memcpy(out, shown.data(), n);
    out[n] = '\0';
  } catch (const std::bad_alloc&) {
    std::snprintf(out, out_size, "%s", path);
  }
}

PlatErr plat_attributes(const char* path, PlatAttributes* out) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return plat_internal::guarded([&] {
    if (path == nullptr || out == nullptr) return fail(PlatErr::other, EINVAL);
    const plat_internal::Resolved r = plat_internal::resolve(path);
    if (!r.exists) return fail_errno(r.missing_code);
    struct stat st;
    if (stat(r.path.c_str(), &st) != 0) return fail_errno(errno);
    out->is_directory = S_ISDIR(st.st_mode);
    out->is_read_only = (st.st_mode & 0222) == 0;
    out->size = S_ISREG(st.st_mode) ? static_cast<std::uint64_t>(st.st_size) : 0;
    return PlatErr::none;
  });
}

PlatErr plat_find_file(const char* path, char* out, std::size_t out_size) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return plat_internal::guarded([&] {
    if (path == nullptr) return fail(PlatErr::other, EINVAL);
    const plat_internal::Resolved r = plat_internal::resolve(path);
    if (!r.exists) return fail_errno(r.missing_code);
    const std::size_t slash = r.path.rfind('/');
    return plat_internal::copy_out(slash == std::string::npos ? r.path : r.path.substr(slash + 1),
                                   out, out_size);
  });
}

PlatErr plat_full_path(const char* path, char* out, std::size_t out_size) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return plat_internal::guarded([&] {
    if (path == nullptr) return fail(PlatErr::other, EINVAL);
    std::string whole;
    if (path[0] == '/') {
      whole = path;
    } else {
      int code = 0;
      whole = current_dir_text(&code);
      if (code != 0) return fail_errno(code);
      whole += "/";
      whole += path;
    }
    std::vector<std::string> parts;
    std::size_t i = 0;
    while (i < whole.size()) {
      std::size_t j = whole.find('/', i);
      if (j == std::string::npos) j = whole.size();
      const std::string comp = whole.substr(i, j - i);
      i = j + 1;
      if (comp.empty() || comp == ".") continue;
      if (comp == "..") {
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(comp);
    }
    std::string result;
    for (const std::string& part : parts) result += "/" + part;
    if (result.empty()) result = "/";
    return plat_internal::copy_out(result, out, out_size);
  });
}

PlatErr plat_current_dir(char* out, std::size_t out_size) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return plat_internal::guarded([&] {
    int code = 0;
    const std::string dir = current_dir_text(&code);
    if (code != 0) return fail_errno(code);
    return plat_internal::copy_out(dir, out, out_size);
  });
}

PlatErr plat_set_current_dir(const char* path) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return plat_internal::guarded([&] {
    if (path == nullptr) return fail(PlatErr::other, EINVAL);
    const plat_internal::Resolved r = plat_internal::resolve(path);
    if (chdir(r.path.c_str()) != 0) return fail_errno(errno);
    return PlatErr::none;
  });
}

PlatErr plat_program_path(char* out, std::size_t out_size) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return plat_internal::guarded([&] {
    int code = 0;
    const std::string exe = readlink_text("/proc/self/exe", &code);
    if (code != 0) return fail_errno(code);
    return plat_internal::copy_out(exe, out, out_size);
  });
}

PlatErr plat_temp_dir(char* out, std::size_t out_size) {
  if (const PlatErr e = fault_check(); e != PlatErr::none) return e;
  return plat_internal::guarded([&] {
    for (const char* name : {"TEMP", "TMP", "TMPDIR"}) {
      const char* value = plat_getenv(name);
      if (value != nullptr && value[0] != '\0') return plat_internal::copy_out(value, out, out_size);
    }
    return plat_internal::copy_out(std::string(), out, out_size);
  });
}
