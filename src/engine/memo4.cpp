// Memo files: open, create, reading a memo, storing one (reusing its blocks or allocating at the end),
// and the memo lock. memo_format.h describes the bytes.
#include "engine/memo4.h"

#include <cstring>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/memo_format.h"
#include "engine/util4.h"
#include "platform/platform.h"

namespace {

// Replaces the extension of `name` (the part after the last '.' of the last path piece) by FPT, or
// adds one. Returns false when the result does not fit.
bool memo_name(char* out, std::size_t size, const char* name) {
  const std::size_t len = std::strlen(name);
  std::size_t base = len;
  for (std::size_t i = len; i > 0; --i) {
    if (name[i - 1] == '/') break;
    if (name[i - 1] == '.') {
      base = i - 1;
      break;
    }
  }
  if (base + 5 > size) return false;
  std::memcpy(out, name, base);
  std::memcpy(out + base, ".FPT", 5);
  return true;
}

constexpr std::size_t kNameMax = 1024;

int memo_lock(MEMO4FILE* m);
int memo_unlock(MEMO4FILE* m);

std::uint64_t lock_offset(const CODE4* c4) {
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(c4->lockRegionHigh)) << 32) +
         kMemoLockOffset;
}

std::int64_t block_pos(const MEMO4FILE* m, std::int64_t block) {
  return block * static_cast<std::int64_t>(m->blockSize);
}

// Blocks a memo of `length` contents bytes takes (its 8-byte block header included).
std::int64_t blocks_needed(const MEMO4FILE* m, std::uint32_t length) {
  const std::int64_t bs = m->blockSize;
  return (static_cast<std::int64_t>(length) + static_cast<std::int64_t>(kMemoBlockHeaderSize) + bs - 1) / bs;
}

}  // namespace

int memo4fileOpen(TABLEFILE4* d, const char* name) {
  CODE4* c4 = d->context;
  if (code4inError(c4)) return kErrUnacknowledged;
  char fpt[kNameMax];
  if (!memo_name(fpt, sizeof fpt, name)) return error4raiseText(c4, kErrParm, loc4::memo4fileOpen, name);
  auto* m = static_cast<MEMO4FILE*>(u4allocErDefault(c4, sizeof(MEMO4FILE)));
  if (m == nullptr) return kErrMemory;
  int rc = file4open(&m->file, c4, fpt);
  if (rc != 0) {
    u4free(m);
    return rc;
  }
  std::uint8_t header[kMemoHeaderUsed];
  // A file too short to hold the header's values (an empty one, say) is no memo file: refused as
  // one whose block size is 0, not as a read that failed.
  const std::int64_t length = file4len(&m->file);
  if (length >= 0 && length < static_cast<std::int64_t>(sizeof header)) {
    rc = error4raiseText(c4, kErrMemoCorrupt, loc4::memo4fileOpen,
                         m->file.displayName ? m->file.displayName : fpt);
  } else {
    rc = file4readAll(&m->file, header, sizeof header, 0);
  }
  if (rc == 0) {
    const std::uint16_t bs = be16(header + kMemoBlockSizeOff);
    // A block size of 0 would put every memo on the header; above 32767 it does not fit our short.
    if (bs == 0 || bs > 0x7FFF)
      rc = error4raiseText(c4, kErrMemoCorrupt, loc4::memo4fileOpen, m->file.displayName ? m->file.displayName : fpt);
    m->blockSize = static_cast<short>(bs);
  }
  if (rc != 0) {
    (void)file4close(&m->file);  // the open already failed; its error is the one reported
    u4free(m);
    return rc;
  }
  m->data = d;
  d->memoFile = m;
  return 0;
}

int memo4fileExists(const char* name, int* exists) {
  *exists = 0;
  char fpt[kNameMax];
  if (!memo_name(fpt, sizeof fpt, name)) return kErrParm;
  PlatAttributes attributes;
  *exists = plat_attributes(fpt, &attributes) == PlatErr::not_found ? 0 : 1;
  return 0;
}

int memo4fileMissing(TABLEFILE4* d, const char* name) {
  // Named as the data file is spelled on disk, the extension in the case of the data file's.
  const char* data_name = d->file.displayName != nullptr ? d->file.displayName : name;
  char fpt[kNameMax];
  if (!memo_name(fpt, sizeof fpt, data_name))
    return error4raiseText(d->context, kErrParm, loc4::memo4fileOpen, data_name);
  const char* dot = std::strrchr(data_name, '.');
  const char* slash = std::strrchr(data_name, '/');
  if (dot != nullptr && (slash == nullptr || dot > slash) && dot[1] >= 'a' && dot[1] <= 'z')
    std::memcpy(std::strrchr(fpt, '.'), ".fpt", 4);
  plat_set_last_error(PlatError{});  // no system error belongs to this refusal
  return error4raiseText(d->context, kErrOpen, loc4::memoFileMissing, fpt);
}

int memo4fileClose(TABLEFILE4* d) {
  MEMO4FILE* m = d->memoFile;
  if (m == nullptr) return 0;
  int rc = 0;
  if (m->file.handle != nullptr) {
    if (m->fileLock) rc = memo_unlock(m);
    const int close_rc = file4close(&m->file);
    if (rc == 0) rc = close_rc;
  }
  u4free(m);
  d->memoFile = nullptr;
  return rc;
}

int memo4fileCreate(MEMO4FILE* m, CODE4* c4, TABLEFILE4* d, const char* name) {
  if (code4inError(c4)) return kErrUnacknowledged;
  if (c4->memoBlockSize < kMemoMinBlockSize) c4->memoBlockSize = kMemoMinBlockSize;
  std::memset(m, 0, sizeof *m);
  m->blockSize = static_cast<short>(static_cast<std::uint16_t>(c4->memoBlockSize));
  if (m->blockSize <= 0) m->blockSize = kMemoDefaultBlockSize;
  m->data = d;
  std::uint8_t header[kMemoHeaderUsed] = {};
  const std::uint32_t next_free =
      m->blockSize > static_cast<int>(kMemoHeaderSize) ? 1u : static_cast<std::uint32_t>(kMemoHeaderSize / m->blockSize);
  put_be32(header + kMemoNextFreeOff, next_free);
  put_be16(header + kMemoBlockSizeOff, static_cast<std::uint16_t>(m->blockSize));

  char fpt[kNameMax];
  if (!memo_name(fpt, sizeof fpt, name)) return error4raiseText(c4, kErrParm, loc4::memo4fileCreate, name);
  // A failure was raised by the file layer, with the file's name and the system's reason; raising
  // it again here would only add a second report of the same failure, without the reason.
  int rc = file4create(&m->file, c4, fpt);
  if (rc != 0) return rc;
  rc = file4write(&m->file, header, sizeof header, 0);
  if (rc == 0) rc = file4lenSet(&m->file, static_cast<std::int64_t>(kMemoHeaderSize));
  return rc;
}

std::int64_t memo4fileFirstBlock(const MEMO4FILE* m) {
  const std::int64_t bs = m->blockSize;
  return (static_cast<std::int64_t>(kMemoHeaderSize) + bs - 1) / bs;
}

bool memo4fileBlockValid(const MEMO4FILE* m, std::int64_t block) {
  return block >= memo4fileFirstBlock(m) && block <= 0x7FFFFFFF;
}

MemoFault memo4fileLocate(MEMO4FILE* m, std::int64_t block, std::uint32_t* length, std::uint32_t* type) {
  *length = 0;
  if (code4inError(m->file.context)) return MemoFault::read_failed;
  if (!memo4fileBlockValid(m, block)) return MemoFault::not_a_block;
  const std::int64_t pos = block_pos(m, block);
  const std::int64_t file_len = file4len(&m->file);
  if (file_len < 0) return MemoFault::read_failed;
  if (pos + static_cast<std::int64_t>(kMemoBlockHeaderSize) > file_len) return MemoFault::block_past_end;
  std::uint8_t head[kMemoBlockHeaderSize];
  if (file4readAll(&m->file, head, sizeof head, pos) != 0) return MemoFault::read_failed;
  if (type != nullptr) *type = be32(head + kMemoBlockTypeOff);
  std::uint32_t len = be32(head + kMemoBlockLengthOff);
  if (len >= kMemoLengthCapFrom) len = kMemoLengthCap;
  // The stated length comes from the file: it is trusted only as far as the file reaches, so that a
  // damaged header can neither make us allocate gigabytes nor read past the end.
  if (static_cast<std::int64_t>(len) > file_len - pos - static_cast<std::int64_t>(kMemoBlockHeaderSize)) {
    *length = len;
    return MemoFault::length_past_end;
  }
  *length = len;
  return MemoFault::none;
}

int memo4fileRead(MEMO4FILE* m, std::int32_t block, char** buffer, std::uint32_t* bufferLen,
                  std::uint32_t* length, std::uint32_t* type) {
  *length = 0;
  if (block <= 0) return 0;
  CODE4* c4 = m->file.context;
  if (code4inError(c4)) return kErrUnacknowledged;
  const std::int64_t pos = block_pos(m, block);
  const std::int64_t contents_pos = pos + static_cast<std::int64_t>(kMemoBlockHeaderSize);
  std::uint32_t len = 0;
  switch (memo4fileLocate(m, block, &len, type)) {
    case MemoFault::none:
      break;
    case MemoFault::read_failed:
      return -1;
    case MemoFault::not_a_block:  // a block on the file header
    case MemoFault::block_past_end:
      // A reference beyond the file (or to a block whose header is cut off) is a damaged record.
      // These refusals are ours, not the system's: no system error may be shown with them.
      plat_set_last_error(PlatError{});
      return file4readError(&m->file, kMemoBlockHeaderSize, pos, "memo4fileRead");
    case MemoFault::length_past_end:
      plat_set_last_error(PlatError{});
      return file4readError(&m->file, len, contents_pos, "memo4fileRead");
  }
  if (m->readLow == 0 || pos < m->readLow) m->readLow = pos;
  if (*buffer == nullptr || *bufferLen < len) {
    auto* fresh = static_cast<char*>(u4allocErDefault(c4, static_cast<std::size_t>(len) + 1));
    if (fresh == nullptr) return kErrMemory;
    u4free(*buffer);
    *buffer = fresh;
    *bufferLen = len;
  }
  if (len > 0 && file4readAll(&m->file, *buffer, len, contents_pos) != 0) return -1;
  *length = len;
  return 0;
}

int memo4fileWriteBlock(MEMO4FILE* m, std::int32_t block, const char* contents,
                        std::uint32_t length, std::uint32_t type) {
  const std::int64_t old_len = file4len(&m->file);
  if (old_len < 0) return -1;
  const std::int64_t pos = block_pos(m, block);
  // Header and contents go out in one write when they are small, which is the common case.
  constexpr std::uint32_t kJoined = 4096;
  char joined[kJoined];
  put_be32(joined + kMemoBlockTypeOff, type);
  put_be32(joined + kMemoBlockLengthOff, length);
  if (length <= kJoined - kMemoBlockHeaderSize) {
    if (length > 0) std::memcpy(joined + kMemoBlockHeaderSize, contents, length);
    if (file4write(&m->file, joined, static_cast<std::uint32_t>(kMemoBlockHeaderSize) + length, pos) != 0)
      return -1;
  } else {
    if (file4write(&m->file, joined, kMemoBlockHeaderSize, pos) != 0) return -1;
    if (file4write(&m->file, contents, length, pos + static_cast<std::int64_t>(kMemoBlockHeaderSize)) != 0)
      return -1;
  }
  const std::int64_t end = pos + static_cast<std::int64_t>(kMemoBlockHeaderSize) + length;
  if (end > old_len) {
    // The file grows to whole blocks. Everything from `end` on lies beyond the old end and reads as
    // zeros, so writing the last byte of the last block gives the bytes that lengthening the file
    // would, without giving up the page buffer.
    const std::int64_t bs = m->blockSize;
    const std::int64_t whole = (end + bs - 1) / bs * bs;
    static constexpr char kZero = 0;
    if (whole > end && file4write(&m->file, &kZero, 1, whole - 1) != 0) return -1;
  }
  return 0;
}

namespace {

int memo_lock(MEMO4FILE* m) {
  if (m->fileLock) return 0;
  CODE4* c4 = m->file.context;
  const int retries = c4->lockRetries;
  c4->lockRetries = WAIT4EVER;
  const int rc = file4lock(&m->file, lock_offset(c4), 1);
  c4->lockRetries = retries;
  if (rc != 0) return rc;
  m->fileLock = 1;
  // Another process may have allocated blocks since we last looked; a file no other process may
  // write keeps its buffered pages.
  return m->file.shareMode == 0 ? file4refresh(&m->file) : 0;
}

int memo_unlock(MEMO4FILE* m) {
  if (!m->fileLock) return 0;
  const int rc = file4unlock(&m->file, lock_offset(m->file.context), 1);
  if (rc == 0) m->fileLock = 0;
  return rc;
}

}  // namespace

int memo4fileLock(TABLEFILE4* d) { return d->memoFile == nullptr ? 0 : memo_lock(d->memoFile); }

int memo4fileUnlock(TABLEFILE4* d) { return d->memoFile == nullptr ? 0 : memo_unlock(d->memoFile); }

int memo4fileWritePart(MEMO4FILE* m, std::int32_t* block, const char* contents, std::uint32_t length) {
  if (code4inError(m->file.context)) return kErrUnacknowledged;
  if (length == 0) {
    *block = 0;
    return 0;
  }
  return memo4fileWriteTyped(m, block, contents, length, kMemoTypeText);
}

int memo4fileWriteEntry(MEMO4FILE* m, std::int32_t* block, const MEMO4ENTRY* e) {
  if (e->len == 0 && !e->isMemo) return memo4fileWritePart(m, block, e->contents, 0);
  return memo4fileWriteTyped(m, block, e->contents, e->len, e->type);
}

int memo4fileWriteTyped(MEMO4FILE* m, std::int32_t* block, const char* contents,
                        std::uint32_t length, std::uint32_t type) {
  CODE4* c4 = m->file.context;
  if (code4inError(c4)) return kErrUnacknowledged;
  // A memo of length 0 still takes one block (its 8-byte header), and an old memo of length 0
  // counts as no blocks, so it is never rewritten in place.
  const std::int64_t needed = blocks_needed(m, length);
  // Only a memo's own blocks are rewritten in place, and only a memo that can be read tells how many
  // it has: a stated length past the end of the file may claim blocks of other memos.
  if (*block > 0) {
    std::uint32_t old_len = 0;
    const MemoFault fault = memo4fileLocate(m, *block, &old_len, nullptr);
    if (fault == MemoFault::read_failed) return -1;
    if (fault == MemoFault::none) {
      const std::int64_t old_blocks = (static_cast<std::int64_t>(old_len) + m->blockSize - 1) / m->blockSize;
      if (old_blocks >= needed) return memo4fileWriteBlock(m, *block, contents, length, type);
    }
  }
  const bool took_lock = !m->fileLock;
  if (took_lock) {
    const int rc = memo_lock(m);
    if (rc != 0) return rc < 0 ? rc : -1;
  }
  std::uint8_t header[kMemoHeaderUsed];
  const std::uint32_t got = file4read(&m->file, header, sizeof header, 0);
  if (got != sizeof header && !code4inError(c4))
    (void)file4readError(&m->file, sizeof header, 0, "memo4fileWritePart");
  int rc = 0;
  std::int64_t new_block = 0;
  if (code4inError(c4)) {
    rc = -1;
  } else {
    new_block = be32(header + kMemoNextFreeOff);
    // A next-free number inside the header would overwrite it: start after the header instead. One
    // that fell behind the end of the file (a damaged or stale header) would give out blocks that
    // memos use: start after the last whole or partial block instead. The file is always a whole
    // number of blocks long when we write it, so this costs nothing when the header is sound.
    const std::int64_t first = memo4fileFirstBlock(m);
    if (new_block < first) new_block = first;
    const std::int64_t file_len = file4len(&m->file);
    const std::int64_t bs = m->blockSize;
    const std::int64_t end_block = file_len < 0 ? 0 : (file_len + bs - 1) / bs;
    if (new_block < end_block) new_block = end_block;
    if (file_len < 0) {
      rc = -1;
    } else if (new_block + needed > 0x7FFFFFFF) {
      rc = error4raiseText(c4, kErrWrite, loc4::memo4fileWritePart, m->file.displayName);
    } else {
      put_be32(header + kMemoNextFreeOff, static_cast<std::uint32_t>(new_block + needed));
      rc = file4write(&m->file, header, sizeof header, 0) == 0 ? 0 : -1;
    }
  }
  if (took_lock) {
    const int unlock_rc = memo_unlock(m);
    if (rc == 0 && unlock_rc < 0) rc = -1;
  }
  if (rc != 0) return rc < 0 ? -1 : rc;
  *block = static_cast<std::int32_t>(new_block);
  return memo4fileWriteBlock(m, *block, contents, length, type);
}
