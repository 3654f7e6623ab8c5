// Sequential readers and writers over a DISKFILE4, with the 1024-byte alignment rule (file4seq.h).
#include "engine/file4seq.h"

#include <algorithm>
#include <cstring>

#include "engine/code4.h"
#include "engine/error4.h"
#include "engine/file4.h"
#include "engine/file4buffer.h"

namespace {

// The size of the first transfer: the full buffer, shortened so that the next one starts on a
// 1024-byte boundary when the start lies within the first 4 GiB.
std::uint32_t firstTransfer(std::int64_t start, std::uint32_t total) {
  // The remainder of the start past its last 1024-byte boundary. With start 3000 and total 4096,
  // rem is 952, so the first transfer is 4096 - 952 = 3144 bytes and the next one starts at 6144,
  // six times 1024. At or above 4 GiB, or when total is 0, the full total is returned.
  const auto rem = static_cast<std::uint32_t>(start % kFile4SeqAlign);
  if (rem != 0 && start < (std::int64_t{1} << 32) && rem < total) return total - rem;
  return total;
}

// Both streams treat a missing context like a raised error: they stop and hand out nothing.
bool inError(const DISKFILE4* f) { return f->context == nullptr || f->context->errorCode < 0; }

}  // namespace

int file4seqReadInit(FILE4SEQ_READ* r, DISKFILE4* file, void* buffer, std::uint32_t bufferLen,
                     std::int64_t startPos) {
  if (r == nullptr || file == nullptr || (buffer == nullptr && bufferLen == 0))
    return error4raise(file ? file->context : nullptr, kErrParm, loc4::file4seqReadInit);
  *r = FILE4SEQ_READ{};
  r->file = file;
  r->buffer = static_cast<char*>(buffer);
  // Rounded down to a multiple of 1024: 5000 gives 4096. Anything below 1024 gives 0, and then
  // nextReadLen is 0 as well, so buffered reads deliver nothing.
  r->total = bufferLen - bufferLen % kFile4SeqAlign;
  r->pos = startPos;
  r->nextReadLen = firstTransfer(startPos, r->total);
  return 0;
}

std::uint32_t file4seqRead(FILE4SEQ_READ* r, void* dest, std::uint32_t len) {
  if (r == nullptr || (dest == nullptr && len != 0)) {
    (void)error4raise(r && r->file ? r->file->context : nullptr, kErrParmNull, loc4::file4seqRead);
    return 0;
  }
  if (inError(r->file)) return 0;
  auto* out = static_cast<char*>(dest);
  // Without a buffer, each call reads the file at pos directly, and pos advances by the count
  // actually read.
  if (r->buffer == nullptr) {
    const std::uint32_t got = file4readLow(r->file, out, len, r->pos);
    r->pos += got;
    return got;
  }
  std::uint32_t delivered = 0;
  while (delivered < len) {
    if (r->avail == 0) {
      if (r->nextReadLen == 0) break;  // a buffer below 1024 bytes holds nothing
      // Each fill starts at pos. After the first, shortened fill, every fill asks for the full
      // total, so it begins on a 1024-byte boundary.
      r->working = file4readLow(r->file, r->buffer, r->nextReadLen, r->pos);
      r->avail = r->working;
      r->pos += r->working;
      r->nextReadLen = r->total;
      if (r->avail == 0) break;  // end of file
    }
    const std::uint32_t n = std::min(len - delivered, r->avail);
    // working - avail is the offset of the first byte of this fill not yet handed out.
    std::memcpy(out + delivered, r->buffer + (r->working - r->avail), n);
    r->avail -= n;
    delivered += n;
  }
  // An error raised during a fill turns the whole result into 0, even when bytes were already
  // copied to dest.
  return inError(r->file) ? 0 : delivered;
}

int file4seqReadAll(FILE4SEQ_READ* r, void* dest, std::uint32_t len) {
  if (r == nullptr) return error4raise(nullptr, kErrParmNull, loc4::file4seqReadAll);
  if (inError(r->file)) return -1;
  if (file4seqRead(r, dest, len) != len) {
    if (inError(r->file)) return -1;
    // A short read with no error raised is reported here, with the buffer size and the position of
    // the next fill.
    return file4readError(r->file, r->total, r->pos, "file4seqReadAll");
  }
  return 0;
}

int file4seqWriteInit(FILE4SEQ_WRITE* w, DISKFILE4* file, void* buffer, std::uint32_t bufferLen,
                      std::int64_t startPos) {
  if (w == nullptr || file == nullptr) return error4raise(nullptr, kErrParmNull, loc4::file4seqWriteInit);
  *w = FILE4SEQ_WRITE{};
  w->file = file;
  w->pos = startPos;
  const std::uint32_t total = bufferLen - bufferLen % kFile4SeqAlign;
  if (buffer != nullptr && total != 0) {
    w->buffer = static_cast<char*>(buffer);
    w->total = total;
    // The first chunk is shortened by the alignment rule, so each later flush writes at a
    // 1024-byte boundary. avail equals working because the chunk starts empty.
    w->working = firstTransfer(startPos, total);
    w->avail = w->working;
  }
  return 0;
}

int file4seqWriteFlush(FILE4SEQ_WRITE* w) {
  if (w == nullptr) return error4raise(nullptr, kErrParmNull, loc4::file4seqWriteFlush);
  if (w->buffer == nullptr) return 0;
  // The bytes copied into the current chunk so far.
  const std::uint32_t used = w->working - w->avail;
  if (used != 0) {
    DISKFILE4* f = w->file;
    // A read-only, closed or erroring file is routed through file4write so that its checks fail
    // the flush. Otherwise the bytes go to the pages or the disk without those checks.
    if (f->isReadOnly || f->handle == nullptr || f->context == nullptr || f->context->errorCode < 0) {
      const int rc = file4write(f, w->buffer, used, w->pos);  // raises what stops the write
      if (rc < 0) return rc;
    } else if (file4writeRaw(f, w->buffer, used, w->pos) != PlatErr::none) {
      return error4raiseText(f->context, kErrWrite, loc4::file4seqWriteFlush,
                             f->displayName != nullptr ? f->displayName : f->name);
    } else if (f->context->flushEachWrite && file4flush(f) < 0) {
      return -1;
    }
    // pos moves only after a successful write. On a failure the chunk and its counters stay as
    // they were, so the next flush writes the same bytes again.
    w->pos += used;
  }
  // From here on, a chunk is the whole buffer.
  w->working = w->total;
  w->avail = w->total;
  return 0;
}

int file4seqWrite(FILE4SEQ_WRITE* w, const void* src, std::uint32_t len) {
  if (w == nullptr || (src == nullptr && len != 0))
    return error4raise(w && w->file ? w->file->context : nullptr, kErrParmNull, loc4::file4seqWrite);
  if (w->file->context == nullptr) return error4raise(nullptr, kErrWrite, loc4::file4seqWrite);
  if (w->file->context->errorCode < 0) return kErrUnacknowledged;
  const auto* in = static_cast<const char*>(src);
  if (w->buffer == nullptr) {
    const int rc = file4write(w->file, in, len, w->pos);
    // pos advances only when file4write reports success.
    if (rc == 0) w->pos += len;
    return rc;
  }
  while (len > 0) {
    // A full chunk is written out only when more bytes arrive. A write that exactly fills the
    // buffer therefore leaves it unwritten until the next write or file4seqWriteFlush.
    if (w->avail == 0 && file4seqWriteFlush(w) < 0) return -1;
    const std::uint32_t n = std::min(len, w->avail);
    std::memcpy(w->buffer + (w->working - w->avail), in, n);
    w->avail -= n;
    in += n;
    len -= n;
  }
  return 0;
}

int file4seqWriteRepeat(FILE4SEQ_WRITE* w, std::int64_t count, char value) {
  if (w == nullptr) return error4raise(nullptr, kErrParmNull, loc4::file4seqWrite);
  if (count < 0) return error4raise(w->file ? w->file->context : nullptr, kErrParm, loc4::file4seqWrite);
  // One block of the repeated byte, filled once and sent as often as needed.
  char block[kFile4SeqRepeatBlock];
  std::memset(block, value, sizeof block);
  while (count > 0) {
    // For a count of 1300 the pieces are 512, 512 and 276.
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(count, kFile4SeqRepeatBlock));
    const int rc = file4seqWrite(w, block, n);
    if (rc < 0) return rc;
    count -= n;
  }
  return 0;
}
