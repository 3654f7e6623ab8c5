// Whether a table can be rewritten: its data file and memo file open exclusively for writing.
//
// The repair asks this of every table it will rewrite before it changes anything, so that a table
// that turns out read-only or unreadable stops the run while all files are as they were, and not
// after another table was already rewritten.
#include <string>

#include "app/db_session.h"
#include "db/database.h"
#include "engine/engine.h"
#include "platform/platform.h"
#include "table/table_fields.h"

namespace {

constexpr unsigned kOpenNoIndex = 0x400;  // open, without the production index

// The context settings a check changes, put back on every way out.
class CheckSettings {
 public:
  explicit CheckSettings(CODE4* c4)
      : c4_(c4), shareMode_(c4->shareMode), readOnly_(c4->readOnly), report_(c4->reportOpenErrors) {
    c4->shareMode = 1;  // exclusive
    c4->readOnly = 0;
    c4->reportOpenErrors = 1;
  }
  ~CheckSettings() {
    c4_->shareMode = shareMode_;
    c4_->readOnly = readOnly_;
    c4_->reportOpenErrors = report_;
  }
  CheckSettings(const CheckSettings&) = delete;
  CheckSettings& operator=(const CheckSettings&) = delete;

 private:
  CODE4* c4_;
  signed char shareMode_;
  int readOnly_;
  int report_;
};

// A file that opened, but only for reading (its attributes forbid writing): the engine's permission
// error with the file's name.
bool writable(CODE4* c4, const DISKFILE4& file) {
  if (!file.isReadOnly) return true;
  (void)error4raiseText(c4, kErrPermission, loc4::file4open,
                        file.displayName != nullptr ? file.displayName : file.name);
  return false;
}

// Opens one file alone (no header checks), exclusively, for writing. A missing file passes: the
// rewrite creates it.
bool fileWritable(CODE4* c4, const std::string& path) {
  PlatAttributes attributes;
  if (plat_attributes(path.c_str(), &attributes) == PlatErr::not_found) return true;
  DISKFILE4 file{};
  if (file4open(&file, c4, path.c_str()) != 0) return false;  // raised with the file's name
  const bool ok = writable(c4, file);
  (void)file4close(&file);
  return ok;
}

}  // namespace

bool DBDatabase::CheckTableWritable(const char* table, bool whole) {
  CODE4* c4 = Context();
  if (c4 == nullptr) return false;
  const CheckSettings settings(c4);
  if (!whole) {
    std::string path = std::string(Path()) + "/" + table;
    if (!fileWritable(c4, path)) return false;
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.rfind('/');
    if (dot != std::string::npos && dot > slash) path.erase(dot);
    return fileWritable(c4, path + ".fpt");
  }
  DBTableFields t(this, table, kOpenNoIndex);
  if (!t.isOpen()) return false;  // the open reported why
  const TABLEFILE4* d = t.data->dataFile;
  return writable(c4, d->file) && (d->memoFile == nullptr || writable(c4, d->memoFile->file));
}
