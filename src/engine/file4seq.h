// Sequential readers and writers: bulk transfers through one caller-lent buffer, in pieces aligned to
// 1024 bytes. Used for writing a new table's header, spooling sort runs and reading a table front to
// back.
//
// Alignment rule (both directions): the buffer size is rounded down to a multiple of 1024. When the
// start position is not a multiple of 1024, lies within the first 4 GiB, and its remainder modulo 1024
// is smaller than the buffer size, the first transfer is shortened by that remainder, so that every
// later transfer starts on a 1024-byte boundary. The streams never allocate.
#pragma once

#include <cstdint>

struct DISKFILE4;

inline constexpr std::uint32_t kFile4SeqAlign = 1024;
inline constexpr std::uint32_t kFile4SeqRepeatBlock = 512;

struct FILE4SEQ_READ {
  DISKFILE4* file;
  std::int64_t pos;       // file position of the next fill
  char* buffer;           // the caller's buffer; null: every read goes to the file
  std::uint32_t nextReadLen;  // bytes requested by the next fill
  std::uint32_t total;    // usable buffer size, a multiple of 1024
  std::uint32_t working;  // bytes the last fill returned
  std::uint32_t avail;    // bytes of the last fill not yet handed out
};

struct FILE4SEQ_WRITE {
  DISKFILE4* file;
  std::int64_t pos;       // file position where the buffer's contents go
  char* buffer;           // the caller's buffer; null: every write goes to the file
  std::uint32_t total;    // buffer size, a multiple of 1024
  std::uint32_t working;  // bytes the current chunk takes before the next flush
  std::uint32_t avail;    // bytes still free in the current chunk
};

// 0, or -930 when the reader or file is missing or both buffer and size are 0.
[[nodiscard]] int file4seqReadInit(FILE4SEQ_READ* r, DISKFILE4* file, void* buffer,
                                   std::uint32_t bufferLen, std::int64_t startPos);
// Bytes delivered: fewer at the end of the file, 0 on error.
std::uint32_t file4seqRead(FILE4SEQ_READ* r, void* dest, std::uint32_t len);
// 0; -70 raised ("file4seqReadAll") when fewer than len bytes could be delivered; -1 in error state.
[[nodiscard]] int file4seqReadAll(FILE4SEQ_READ* r, void* dest, std::uint32_t len);

// 0 or negative. A buffer that rounds to 0 bytes makes the writer unbuffered.
[[nodiscard]] int file4seqWriteInit(FILE4SEQ_WRITE* w, DISKFILE4* file, void* buffer,
                                    std::uint32_t bufferLen, std::int64_t startPos);
[[nodiscard]] int file4seqWrite(FILE4SEQ_WRITE* w, const void* src, std::uint32_t len);
// Writes what the buffer holds; 0 or -120 raised.
[[nodiscard]] int file4seqWriteFlush(FILE4SEQ_WRITE* w);
// Writes count copies of one byte; a negative count raises -930.
[[nodiscard]] int file4seqWriteRepeat(FILE4SEQ_WRITE* w, std::int64_t count, char value);
