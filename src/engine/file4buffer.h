// The page buffer beneath DISKFILE4 (private to the file layer).
//
// Only files that no other process may write are buffered (shareMode 1 or 2), so that what the pages
// hold is always what the disk would hold. Invariants:
//   - a page covers [start, start + kFile4BufferPageSize), start a multiple of the page size;
//   - the bytes of a page beyond `valid` are zero: they lie past the end of the file as it was when the
//     page was loaded, and a later write past them leaves a hole that reads as zeros on disk too;
//   - [dirtyLo, dirtyHi) is the only part that differs from the disk; writing it back at its position
//     leaves the disk byte for byte as unbuffered writes would have;
//   - buffer.length is the length the engine sees: the disk length plus what pages add beyond it.
// Failures come back as PlatErr; the caller raises the engine error, so the codes are those of the
// unbuffered path.
#pragma once

#include <cstdint>

#include "engine/file4.h"
#include "platform/platform.h"

// Turns buffering on when the file is open unshared; reads the length. Never fails: a file whose
// length cannot be read stays unbuffered.
void file4bufferStart(DISKFILE4* f);
// Reads through the pages, or straight from the disk when the read touches no page and does not
// continue the previous read; *got is the count (short at the end of the file).
[[nodiscard]] PlatErr file4bufferRead(DISKFILE4* f, void* buf, std::uint32_t len, std::int64_t pos,
                                      std::uint32_t* got);
// Writes into the pages (evicting the least recently used one when all are taken).
[[nodiscard]] PlatErr file4bufferWrite(DISKFILE4* f, const void* buf, std::uint32_t len,
                                       std::int64_t pos);
// Writes every dirty range back. Pages stay loaded.
[[nodiscard]] PlatErr file4bufferFlush(DISKFILE4* f);
// The write beneath file4write, without its checks or error raising: into the pages when the file is
// buffered, else straight to the disk.
[[nodiscard]] PlatErr file4writeRaw(DISKFILE4* f, const void* buf, std::uint32_t len, std::int64_t pos);
// Forgets every page (after file4bufferFlush, or when the file is closed after a failure).
void file4bufferDrop(DISKFILE4* f);
