// The header write of a data file: version and date, and with a known count the count and length.
#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "platform/platform.h"

int dfile4writeHeader(TABLEFILE4* d) {
  // The file is marked changed before the write, so it stays marked even if the write fails.
  d->fileChanged = 1;
  std::uint8_t raw[kDbfHeaderLongWrite];
  raw[kDbfVersionOff] = d->header.version;
  raw[kDbfDateOff] = d->header.yy;
  raw[kDbfDateOff + 1] = d->header.mm;
  raw[kDbfDateOff + 2] = d->header.dd;
  std::uint32_t size = kDbfHeaderShortWrite;
  // A negative count means the count is unknown, so only the version and date are written.
  if (d->header.numRecs >= 0) {
    put_le32(raw + kDbfRecordCountOff, static_cast<std::uint32_t>(d->header.numRecs));
    put_le16(raw + kDbfHeaderLenOff, d->headerLen);
    size = kDbfHeaderLongWrite;
  }
  const int rc = file4write(&d->file, raw, size, 0);
  if (rc < 0) return rc;
  // The in-memory count follows the header only when the count reached the file; on failure
  // headerDirty stays set.
  if (size == kDbfHeaderLongWrite) d->numRecs = d->header.numRecs;
  d->headerDirty = 0;
  return 0;
}

void dfile4stampDate(TABLEFILE4* d) {
  PlatTime now;
  // When local time cannot be read, the old date is kept; only the last two digits of the year are
  // stored.
  if (!plat_local_time(plat_time_now(), &now)) return;
  d->header.yy = static_cast<std::uint8_t>(now.year % 100);
  d->header.mm = static_cast<std::uint8_t>(now.month);
  d->header.dd = static_cast<std::uint8_t>(now.day);
}
