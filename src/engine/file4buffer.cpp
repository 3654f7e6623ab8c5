#include "engine/file4buffer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr std::int64_t kPage = kFile4BufferPageSize;

PlatErr writeBack(DISKFILE4* f, FILE4PAGE* p) {
  if (p->dirtyHi <= p->dirtyLo) return PlatErr::none;
  const PlatErr e = plat_write_at(f->handle, static_cast<std::uint64_t>(p->start) + p->dirtyLo,
                                  p->data + p->dirtyLo, p->dirtyHi - p->dirtyLo);
  if (e == PlatErr::none) p->dirtyLo = p->dirtyHi = 0;
  return e;
}

// Makes data[0, upto) of the page defined: bytes past what was read or written are zeros, as the disk
// reads them in a hole. A page is zeroed only as far as it is used, so a small file does not cost the
// clearing (and the memory) of whole pages.
void define(FILE4PAGE* p, std::uint32_t upto) {
  if (upto <= p->valid) return;
  std::memset(p->data + p->valid, 0, upto - p->valid);
  p->valid = upto;
}

// The page holding pos, loading it (and evicting another) when needed. Null with *err set on failure;
// null with *err none when no page memory could be had (the caller goes to the disk directly).
FILE4PAGE* pageFor(DISKFILE4* f, std::int64_t pos, PlatErr* err) {
  *err = PlatErr::none;
  FILE4BUFFER& b = f->buffer;
  const std::int64_t start = pos - pos % kPage;
  FILE4PAGE* victim = nullptr;
  for (FILE4PAGE& p : b.pages) {
    if (p.data != nullptr && p.start == start) {
      p.lastUse = ++b.tick;
      return &p;
    }
    if (victim == nullptr || p.data == nullptr ||
        (victim->data != nullptr && p.lastUse < victim->lastUse))
      victim = &p;
  }
  if (victim->data == nullptr) {
    victim->data = static_cast<std::uint8_t*>(std::malloc(kFile4BufferPageSize));
    if (victim->data == nullptr) return nullptr;
  } else {
    *err = writeBack(f, victim);
    if (*err != PlatErr::none) return nullptr;
  }
  victim->start = -1;
  std::size_t got = 0;
  if (start < b.length) {
    *err = plat_read_at(f->handle, static_cast<std::uint64_t>(start), victim->data,
                        kFile4BufferPageSize, &got);
    if (*err != PlatErr::none) return nullptr;
  }
  // Past the disk's end, but perhaps inside the engine's length (a hole left by a later page that
  // was written back): zeros, as the disk will read once everything is written. The rest of the page
  // is zeroed when it is used (define).
  victim->start = start;
  victim->valid = static_cast<std::uint32_t>(got);
  define(victim, static_cast<std::uint32_t>(std::clamp<std::int64_t>(b.length - start, 0, kPage)));
  victim->dirtyLo = victim->dirtyHi = 0;
  victim->lastUse = ++b.tick;
  return victim;
}

PlatErr readThroughPages(DISKFILE4* f, std::uint8_t* out, std::uint32_t len, std::int64_t pos,
                         std::uint32_t* got) {
  while (*got < len) {
    const std::int64_t at = pos + *got;
    if (at >= f->buffer.length) break;
    PlatErr err = PlatErr::none;
    FILE4PAGE* p = pageFor(f, at, &err);
    if (p == nullptr) {
      if (err != PlatErr::none) return err;
      // No memory for a page: read the rest from the disk after writing pages back.
      err = file4bufferFlush(f);
      if (err != PlatErr::none) return err;
      std::size_t n = 0;
      err = plat_read_at(f->handle, static_cast<std::uint64_t>(at), out + *got, len - *got, &n);
      *got += static_cast<std::uint32_t>(n);
      return err;
    }
    const std::int64_t limit = std::min<std::int64_t>(kPage, f->buffer.length - p->start);
    const auto in_page = static_cast<std::uint32_t>(at - p->start);
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(len - *got, limit - in_page));
    define(p, in_page + n);  // the file may have grown past this page since it was loaded
    std::memcpy(out + *got, p->data + in_page, n);
    *got += n;
  }
  return PlatErr::none;
}

bool overlapsPage(const FILE4BUFFER& b, std::int64_t pos, std::uint32_t len) {
  for (const FILE4PAGE& p : b.pages)
    if (p.data != nullptr && p.start >= 0 && p.start < pos + len && pos < p.start + kPage) return true;
  return false;
}

// (Re)maps the file at its disk length. A file is mapped at the first jumping read and again when one
// misses the mapping after the file has grown by half since the last attempt, so a file that grows
// from empty is mapped a logarithmic number of times.
void mapFile(DISKFILE4* f) {
  FILE4BUFFER& b = f->buffer;
  b.mapTried = b.length;
  plat_unmap(b.map);
  b.map = nullptr;
  std::uint64_t size = 0;
  if (plat_size(f->handle, &size) != PlatErr::none || size == 0) return;
  PlatMap* m = nullptr;
  if (plat_map(f->handle, size, &m) == PlatErr::none) b.map = m;
}

// Reads [pos, pos + len) from the disk, cut at the engine's length. Bytes below that length but past
// the disk's end lie in a hole before a page that grew the file: they read as zeros, as the disk will
// once the page is written back. Bytes inside the file's mapping are copied from it: it shows the
// disk as it stands.
PlatErr readDirect(DISKFILE4* f, std::uint8_t* out, std::uint32_t len, std::int64_t pos,
                   std::uint32_t* got) {
  if (pos >= f->buffer.length) return PlatErr::none;
  const auto want = static_cast<std::uint32_t>(std::min<std::int64_t>(len, f->buffer.length - pos));
  FILE4BUFFER& b = f->buffer;
  auto mapped = [&] { return static_cast<std::int64_t>(plat_map_length(b.map)); };
  if (b.mapWanted && pos + want > mapped() && b.length >= b.mapTried + b.mapTried / 2 + kPage) mapFile(f);
  if (pos + want <= mapped()) {
    const PlatErr err = plat_map_read(b.map, static_cast<std::uint64_t>(pos), out, want);
    if (err == PlatErr::none) *got = want;
    return err;
  }
  std::size_t n = 0;
  const PlatErr err = plat_read_at(f->handle, static_cast<std::uint64_t>(pos), out, want, &n);
  if (err != PlatErr::none) return err;
  if (n < want) std::memset(out + n, 0, want - n);
  *got = want;
  return PlatErr::none;
}

}  // namespace

void file4bufferStart(DISKFILE4* f) {
  const int mapWanted = f->buffer.mapWanted;
  f->buffer = FILE4BUFFER{};
  for (FILE4PAGE& p : f->buffer.pages) p.start = -1;
  f->buffer.readEnd = -1;
  if (f->handle == nullptr || (f->shareMode != 1 && f->shareMode != 2)) return;
  std::uint64_t size = 0;
  if (plat_size(f->handle, &size) != PlatErr::none) return;
  f->buffer.length = static_cast<std::int64_t>(size);
  f->buffer.enabled = 1;
  f->buffer.mapWanted = mapWanted;
}

PlatErr file4bufferRead(DISKFILE4* f, void* buf, std::uint32_t len, std::int64_t pos,
                        std::uint32_t* got) {
  *got = 0;
  auto* out = static_cast<std::uint8_t*>(buf);
  FILE4BUFFER& b = f->buffer;
  if (pos != b.readEnd && !overlapsPage(b, pos, len)) {
    // A jump to bytes no page holds (a d4go to a random record, an index block): loading a whole
    // page for it would copy 64 KiB to use a few hundred bytes, so it is read from the disk as it
    // stands: a page leaves the buffer only after its dirty bytes are written back, so outside the
    // pages the disk holds the latest bytes. A read that continues the last one still fills pages,
    // which keeps reading in record order cheap.
    PlatErr err = readDirect(f, out, len, pos, got);
    b.readEnd = pos + *got;
    return err;
  }
  const PlatErr err = readThroughPages(f, out, len, pos, got);
  b.readEnd = pos + *got;
  return err;
}

PlatErr file4bufferWrite(DISKFILE4* f, const void* buf, std::uint32_t len, std::int64_t pos) {
  const auto* in = static_cast<const std::uint8_t*>(buf);
  std::uint32_t done = 0;
  while (done < len) {
    const std::int64_t at = pos + done;
    PlatErr err = PlatErr::none;
    FILE4PAGE* p = pageFor(f, at, &err);
    if (p == nullptr) {
      if (err != PlatErr::none) return err;
      err = file4bufferFlush(f);
      if (err == PlatErr::none)
        err = plat_write_at(f->handle, static_cast<std::uint64_t>(at), in + done, len - done);
      if (err == PlatErr::none) f->buffer.length = std::max(f->buffer.length, pos + len);
      return err;
    }
    const auto in_page = static_cast<std::uint32_t>(at - p->start);
    const std::uint32_t n = std::min(len - done, kFile4BufferPageSize - in_page);
    define(p, in_page);  // a gap before the written bytes reads as zeros
    std::memcpy(p->data + in_page, in + done, n);
    if (p->dirtyHi <= p->dirtyLo) {
      p->dirtyLo = in_page;
      p->dirtyHi = in_page + n;
    } else {
      p->dirtyLo = std::min(p->dirtyLo, in_page);
      p->dirtyHi = std::max(p->dirtyHi, in_page + n);
    }
    p->valid = std::max(p->valid, in_page + n);  // written: defined
    done += n;
    f->buffer.length = std::max(f->buffer.length, at + n);
  }
  return PlatErr::none;
}

PlatErr file4bufferFlush(DISKFILE4* f) {
  // Ascending order keeps the file growing front to back, as the unbuffered writes did.
  FILE4PAGE* order[kFile4BufferPages];
  int n = 0;
  for (FILE4PAGE& p : f->buffer.pages)
    if (p.data != nullptr && p.start >= 0) order[n++] = &p;
  std::sort(order, order + n, [](const FILE4PAGE* a, const FILE4PAGE* b) { return a->start < b->start; });
  for (int i = 0; i < n; ++i) {
    const PlatErr e = writeBack(f, order[i]);
    if (e != PlatErr::none) return e;
  }
  return PlatErr::none;
}

PlatErr file4writeRaw(DISKFILE4* f, const void* buf, std::uint32_t len, std::int64_t pos) {
  if (f->buffer.enabled) return file4bufferWrite(f, buf, len, pos);
  const std::int64_t end = pos + static_cast<std::int64_t>(len);
  if (f->view != nullptr && end <= f->viewLimit) {
    if (plat_map_write(f->view, static_cast<std::uint64_t>(pos), buf, len) == PlatErr::none) return PlatErr::none;
    f->viewLimit = 0;  // the file is shorter than its owner thought: the system has the last word
  }
  const PlatErr e = plat_write_at(f->handle, static_cast<std::uint64_t>(pos), buf, len);
  // A write that continues the file from the limit makes the file at least this long (a view too
  // short for it is made anew, with room to grow).
  if (e == PlatErr::none && f->view != nullptr && f->viewLimit > 0 && pos <= f->viewLimit && end > f->viewLimit) {
    if (static_cast<std::uint64_t>(end) <= plat_map_length(f->view)) f->viewLimit = end;
    else file4viewLimit(f, end);
  }
  return e;
}

void file4bufferDrop(DISKFILE4* f) {
  plat_unmap(f->buffer.map);
  f->buffer.map = nullptr;
  f->buffer.mapTried = 0;  // stays wanted: a file whose length was set maps again at its next jump
  for (FILE4PAGE& p : f->buffer.pages) {
    std::free(p.data);
    p = FILE4PAGE{};
    p.start = -1;
  }
}

void file4mapRandomReads(DISKFILE4* f) {
  if (f != nullptr && f->buffer.enabled) f->buffer.mapWanted = 1;
}
