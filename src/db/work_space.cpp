/*
 * Pre-flight checks for a repair: DBCheckTempDirectory proves that a scratch file can be created
 * in the system's temporary directory, DBTableBytes estimates a table's size from its data and
 * memo files, and DBCheckFreeSpace compares such an estimate with a directory's free space. Each
 * check that fails reports the path and the system's reason through the session and returns false;
 * the size helpers report nothing.
 */
#include "db/work_space.h"

#include <cstdio>
#include <string>

#include "app/error.h"
#include "platform/platform.h"

namespace {

constexpr int kProbeAttempts = 100;
constexpr std::size_t kPathMax = 4096;

std::string shownPath(const std::string& path) {
  char shown[kPathMax];
  plat_display_path(path.c_str(), shown, sizeof shown);
  return shown;
}

std::string systemText(const PlatError& e) {
  char text[256];
  plat_error_text(e.code, text, sizeof text);
  return text;
}

// Strips the extension only from the last path component: "logs.dbf" gives "logs", while
// "old.d/logs" is kept whole because a "/" follows the dot.
std::string fileBase(const char* table) {
  std::string base(table);
  const std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && base.find('/', dot) == std::string::npos) base.erase(dot);
  return base;
}

// A missing file, one whose attributes cannot be read, or a directory counts as 0 bytes, so an
// absent memo file adds nothing.
std::uint64_t fileBytes(const std::string& path) {
  PlatAttributes attributes;
  if (plat_attributes(path.c_str(), &attributes) != PlatErr::none || attributes.is_directory)
    return 0;
  return attributes.size;
}

}  // namespace

bool DBCheckTempDirectory(Corvel::Session& session) {
  char dir[kPathMax];
  if (plat_temp_dir(dir, sizeof dir) != PlatErr::none) dir[0] = '\0';
  // When the temporary directory is unavailable or empty, the current directory "." is probed
  // instead.
  const std::string directory = dir[0] != '\0' ? dir : ".";
  // Created the way the index builds create their sort files, exclusively and losing its name at
  // once; a name that is taken (another program's file, or a link) moves on to the next.
  PlatErr err = PlatErr::exists;
  std::string path;
  // Only a taken name moves on, from kdprobe00.tmp up to kdprobe99.tmp; any other error ends the
  // loop at once and is reported.
  for (int attempt = 0; attempt < kProbeAttempts && err == PlatErr::exists; ++attempt) {
    char name[32];
    std::snprintf(name, sizeof name, "/kdprobe%02d.tmp", attempt);
    path = directory + name;
    PlatFile* file = nullptr;
    err = plat_create(path.c_str(), PlatCreate::temporary, PlatShare::none, &file);
    if (err == PlatErr::none) (void)plat_close(file);  // nothing was written; the file is gone
  }
  if (err == PlatErr::none) return true;
  const PlatError reason = plat_last_error();
  delete (new Corvel::Session::Error_Printf(&session,
                                            "*Temporary files cannot be created in %s: %s",
                                            shownPath(directory), systemText(reason)))
      ->Report();
  return false;
}

std::uint64_t DBTableBytes(const char* directory, const char* table) {
  const std::string base = std::string(directory) + "/" + fileBase(table);
  return fileBytes(base + ".dbf") + fileBytes(base + ".fpt");
}

bool DBCheckFreeSpace(Corvel::Session& session, const char* directory, std::uint64_t needed) {
  std::uint64_t free = 0;
  // When the system cannot tell the free space, the check passes.
  if (plat_free_space(directory, &free) != PlatErr::none) return true;  // the system cannot tell
  if (free >= needed) return true;
  delete (new Corvel::Session::Error_Printf(&session,
                                            "*There is not enough free space in %s for the repair: "
                                            "it needs about %s bytes, %s are free",
                                            shownPath(directory), std::to_string(needed),
                                            std::to_string(free)))
      ->Report();
  return false;
}
