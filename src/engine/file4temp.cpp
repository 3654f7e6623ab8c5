// Temporary files: TEMPnnnn.TMP (or TEMPnnnn.ext), created exclusively, never over an existing file or
// link, in the temporary directory or the current one. One removed at close (a sort spool) never has
// a name where the file system allows, and loses it at once where not.
#include <cstdio>
#include <cstring>

#include "engine/code4.h"
#include "engine/error4.h"
#include "engine/file4.h"
#include "engine/util4.h"
#include "platform/platform.h"

namespace {

constexpr int kTempAttempts = 100;
constexpr int kTempNumbers = 10000;  // four digits

}  // namespace

int file4tempLow(DISKFILE4* file, CODE4* c4, int removeOnClose, int useTempDirectory,
                 const char* extension) {
  if (file == nullptr || c4 == nullptr) return error4raise(c4, kErrParmNull, loc4::file4tempLow);
  // Quiet, exclusive and never over an existing file, whatever the context says otherwise: a name
  // that exists (perhaps another program's temporary file, perhaps a planted link) is skipped.
  const int saved_report = c4->reportCreateErrors;
  const auto saved_share = c4->shareMode;
  const auto saved_overwrite = c4->noOverwrite;
  const int saved_temp = c4->createdFilesTemporary;
  c4->reportCreateErrors = 0;
  c4->shareMode = 1;
  c4->noOverwrite = 1;
  c4->createdFilesTemporary = 0;

  char directory[kU4nameMax] = "";
  if (useTempDirectory && plat_temp_dir(directory, sizeof directory) != PlatErr::none) directory[0] = 0;
  char ext[4] = "TMP";
  if (extension != nullptr) {
    std::snprintf(ext, sizeof ext, "%s", extension[0] == '.' ? extension + 1 : extension);
  }
  // Four digits from the clock; a name that is taken moves on to the next number rather than
  // waiting for the clock to change.
  const auto first = static_cast<int>(plat_time_now() % kTempNumbers);
  int rc = kRetNoCreate;
  char full[kU4nameMax] = "";
  for (int attempt = 0; attempt < kTempAttempts && rc > 0; ++attempt) {
    char base[16];
    std::snprintf(base, sizeof base, "TEMP%04d.%s", (first + attempt) % kTempNumbers, ext);
    u4nameBuild(full, sizeof full, nullptr, directory, base);
    // A file removed at close loses its name at once instead: a killed run leaves nothing behind.
    rc = removeOnClose ? file4createVanishing(file, c4, full) : file4create(file, c4, full);
  }
  c4->reportCreateErrors = saved_report;
  c4->shareMode = saved_share;
  c4->noOverwrite = saved_overwrite;
  c4->createdFilesTemporary = saved_temp;
  if (rc > 0) {
    c4->errorCode = 0;
    // The last name tried, as it would be on disk, or for a file that was to have no name its
    // directory; the system's reason is that of its create.
    char shown[kFile4ShownMax];
    if (removeOnClose) return error4raiseText(c4, kErrCreate, loc4::tempFileCreate, directory[0] != 0 ? directory : ".");
    return error4raiseText(c4, kErrCreate, loc4::tempFileCreate, file4shownName(full, shown));
  }
  if (rc < 0) return rc;
  if (c4->errorCode == kRetNoCreate) c4->errorCode = 0;  // an earlier name was taken: not an error
  return 0;
}
