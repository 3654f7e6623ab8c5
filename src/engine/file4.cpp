// DISKFILE4: open, create, close, read, write, length and flush. Temporary files are in file4temp.cpp,
// byte-range locks in file4lock.cpp, the page buffer in file4buffer.cpp.
#include "engine/file4.h"

#include <cstdio>
#include <cstring>

#include "engine/code4.h"
#include "engine/error4.h"
#include "engine/file4buffer.h"
#include "platform/platform.h"

namespace {


// The engine's code for a failed open, from the platform's class of the failure.
int openErrorCode(PlatErr e) {
  switch (e) {
    case PlatErr::not_found: return kErrFileFind;
    case PlatErr::too_many: return kErrNumFiles;
    case PlatErr::access:
    case PlatErr::sharing: return kErrPermission;
    case PlatErr::disk_full: return kErrWrite;
    default: return kErrOpen;
  }
}

bool platShareFor(int shareMode, PlatShare* out) {
  switch (shareMode) {
    case 0: *out = PlatShare::read_write; return true;
    case 1: *out = PlatShare::none; return true;
    case 2: *out = PlatShare::read; return true;
    default: return false;
  }
}

char* copyText(const char* text) {
  const std::size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(u4allocZero(nullptr, n));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

void resetFile(DISKFILE4* f, CODE4* c4) {
  *f = DISKFILE4{};
  f->context = c4;
  f->handle = nullptr;
  file4bufferStart(f);
}

// Keeps the engine's name and the name on disk (for messages and removal). The platform's text lives
// only as long as the handle, so the display name is a copy of its own.
// created: the file was made by this call, and is removed again when its names cannot be kept, so that
// a create that fails leaves nothing behind.
int takeNames(DISKFILE4* f, const char* name, bool created) {
  f->name = copyText(name);
  char* display = copyText(plat_file_path(f->handle));
  if (f->name == nullptr || display == nullptr) {
    u4free(f->name);
    u4free(display);
    f->name = nullptr;
    char made[4096];  // memory is short: the path is kept on the stack
    const int n = std::snprintf(made, sizeof made, "%s", plat_file_path(f->handle));
    (void)plat_close(f->handle);  // the out-of-memory error is the one reported
    f->handle = nullptr;
    if (created && n > 0 && static_cast<std::size_t>(n) < sizeof made) (void)plat_delete(made);
    return error4raise(f->context, kErrMemory, loc4::file4open);
  }
  f->nameOwned = 1;
  f->displayName = display;
  return 0;
}

// The last step of every successful open or create: the names, the share mode, the page buffer.
int adoptHandle(DISKFILE4* f, CODE4* c4, const char* name, bool temporary, bool created) {
  const int rc = takeNames(f, name, created);
  if (rc < 0) {
    resetFile(f, c4);
    return rc;
  }
  f->shareMode = c4->shareMode;
  f->onDisk = 1;
  if (temporary) f->isTemp = 1;
  file4bufferStart(f);
  return 0;
}

const char* shownName(const DISKFILE4* f) { return f->displayName != nullptr ? f->displayName : f->name; }

// Creates the file under name with the platform's way of treating an existing one; 0 or 60.
int createLow(DISKFILE4* file, CODE4* c4, const char* name, PlatCreate how) {
  c4->errorCode = 0;
  PlatShare share;
  if (!platShareFor(c4->shareMode, &share)) return kRetNoCreate;
  if (plat_create(name, how, share, &file->handle) != PlatErr::none) {
    file->handle = nullptr;
    return kRetNoCreate;
  }
  return 0;
}

// A named create: the file is adopted, or the failure raised (-20, naming the file as it is or would
// be on disk) or left quiet (60) as the context says.
int createNamed(DISKFILE4* file, CODE4* c4, const char* name, PlatCreate how) {
  const int rc = createLow(file, c4, name, how);
  if (rc == kRetNoCreate) {
    resetFile(file, c4);
    if (c4->reportCreateErrors) {
      char shown[kFile4ShownMax];
      return error4raiseText(c4, kErrCreate, loc4::file4create, file4shownName(name, shown));
    }
    c4->errorCode = kRetNoCreate;
    return kRetNoCreate;
  }
  // A vanishing file has no name left to remove.
  return adoptHandle(file, c4, name, c4->createdFilesTemporary == 1, how != PlatCreate::temporary);
}

}  // namespace

const char* file4shownName(const char* name, char* out) {
  plat_display_path(name, out, kFile4ShownMax);
  return out;
}

int file4open(DISKFILE4* file, CODE4* c4, const char* name) {
  if (file == nullptr || name == nullptr || c4 == nullptr) return error4raise(c4, kErrParm, loc4::file4open);
  if (c4->errorCode < 0) return kErrUnacknowledged;
  resetFile(file, c4);
  c4->errorCode = 0;
  file->isReadOnly = c4->readOnly == 1 ? 1 : 0;
  PlatShare share;
  int rc = 0;
  if (!platShareFor(c4->shareMode, &share)) {
    rc = kErrOpen;
  } else {
    const PlatAccess access = file->isReadOnly ? PlatAccess::read : PlatAccess::read_write;
    PlatErr e = plat_open(name, access, share, &file->handle);
    // A file with the read-only attribute is opened for reading. Asked only when writing was refused,
    // so that the usual open looks the path up once.
    PlatAttributes attr;
    if (e == PlatErr::access && access == PlatAccess::read_write && plat_attributes(name, &attr) == PlatErr::none &&
        attr.is_read_only) {
      file->isReadOnly = 1;
      e = plat_open(name, PlatAccess::read, share, &file->handle);
    }
    if (e != PlatErr::none) rc = openErrorCode(e);
  }
  if (rc != 0) {
    resetFile(file, c4);
    if (c4->reportOpenErrors) {
      char shown[kFile4ShownMax];
      return error4raiseText(c4, rc, loc4::file4open, file4shownName(name, shown));
    }
    c4->errorCode = kRetNoOpen;
    return kRetNoOpen;
  }
  return adoptHandle(file, c4, name, false, false);
}

int file4createLow(DISKFILE4* file, CODE4* c4, const char* name) {
  return createLow(file, c4, name, c4->noOverwrite ? PlatCreate::new_only : PlatCreate::always);
}

int file4create(DISKFILE4* file, CODE4* c4, const char* name) {
  if (file == nullptr || c4 == nullptr) return error4raise(c4, kErrParmNull, loc4::file4create);
  resetFile(file, c4);
  if (c4->errorCode < 0) return kErrUnacknowledged;
  if (name == nullptr)
    return file4tempLow(file, c4, c4->createdFilesTemporary, c4->createdFilesTemporary, nullptr);
  return createNamed(file, c4, name, c4->noOverwrite ? PlatCreate::new_only : PlatCreate::always);
}

int file4createVanishing(DISKFILE4* file, CODE4* c4, const char* name) {
  if (file == nullptr || c4 == nullptr || name == nullptr) return error4raise(c4, kErrParmNull, loc4::file4create);
  resetFile(file, c4);
  if (c4->errorCode < 0) return kErrUnacknowledged;
  const int saved_temporary = c4->createdFilesTemporary;
  c4->createdFilesTemporary = 0;  // there is no name left to remove at close
  const int rc = createNamed(file, c4, name, PlatCreate::temporary);
  c4->createdFilesTemporary = saved_temporary;
  if (rc == 0) file->vanishes = 1;
  return rc;
}

int file4close(DISKFILE4* file) {
  if (file == nullptr) return error4raise(nullptr, kErrParmNull, loc4::file4close);
  if (file->handle == nullptr) return 0;
  CODE4* c4 = file->context;
  int rc = 0;
  if (file->buffer.enabled && file4bufferFlush(file) != PlatErr::none)
    rc = error4raiseText(c4, kErrWrite, loc4::file4write, shownName(file));
  file4bufferDrop(file);
  plat_unmap(file->view);
  file->view = nullptr;
  file->viewLimit = 0;
  if (plat_close(file->handle) != PlatErr::none && rc == 0)
    rc = error4raiseText(c4, kErrClose, loc4::file4close, shownName(file));
  file->handle = nullptr;
  // A temporary file that stays is only litter. One that vanished at create has no name any more:
  // its old name may belong to another program's file by now.
  if (file->onDisk && file->isTemp && !file->vanishes && file->displayName != nullptr)
    (void)plat_delete(file->displayName);
  if (file->nameOwned) u4free(file->name);
  u4free(const_cast<char*>(file->displayName));
  *file = DISKFILE4{};
  file->context = nullptr;
  if (rc < 0) return rc;
  return (c4 != nullptr && c4->errorCode < 0) ? -1 : 0;
}

std::uint32_t file4readLow(DISKFILE4* file, void* buffer, std::uint32_t length, std::int64_t position) {
  if (position < 0) {
    (void)file4readError(file, length, position, "file4readLow");
    return 0;
  }
  PlatErr e;
  std::uint32_t got = 0;
  if (file->buffer.enabled) {
    e = file4bufferRead(file, buffer, length, position, &got);
  } else if (file->view != nullptr && position + static_cast<std::int64_t>(length) <= file->viewLimit &&
             plat_map_read(file->view, static_cast<std::uint64_t>(position), buffer, length) == PlatErr::none) {
    e = PlatErr::none;
    got = length;
  } else {
    std::size_t n = 0;
    e = plat_read_at(file->handle, static_cast<std::uint64_t>(position), buffer, length, &n);
    got = static_cast<std::uint32_t>(n);
  }
  if (e != PlatErr::none) {
    (void)file4readError(file, length, position, "file4readLow");
    return 0;
  }
  return got;
}

std::uint32_t file4read(DISKFILE4* file, void* buffer, std::uint32_t length, std::int64_t position) {
  if (file == nullptr || file->context == nullptr || file->context->errorCode < 0) return 0;
  if (length == 0 || !file->onDisk || file->handle == nullptr) return 0;
  return file4readLow(file, buffer, length, position);
}

int file4readAll(DISKFILE4* file, void* buffer, std::uint32_t length, std::int64_t position) {
  if (file == nullptr) return error4raise(nullptr, kErrParmNull, loc4::file4readAll);
  if (file->context != nullptr && file->context->errorCode < 0) return -1;
  if (length == 0) return 0;
  if (!file->onDisk || file->handle == nullptr) return error4raise(file->context, kErrOpt, loc4::file4readAll);
  if (file4readLow(file, buffer, length, position) != length)
    return file4readError(file, length, position, "file4readAllLow");
  return 0;
}

int file4readError(DISKFILE4* file, std::uint32_t length, std::int64_t position, const char* operation) {
  // The low half of the position and the length, each right-justified in 19 characters.
  char text[48];
  std::snprintf(text, sizeof text, "%19u %19u", static_cast<unsigned>(position & 0xFFFFFFFF),
                static_cast<unsigned>(length));
  return error4raiseText(file->context, kErrRead, loc4::file4readError, shownName(file), text, operation);
}

int file4write(DISKFILE4* file, const void* buffer, std::uint32_t length, std::int64_t position) {
  if (file == nullptr) return error4raise(nullptr, kErrParmNull, loc4::file4write);
  CODE4* c4 = file->context;
  if ((buffer == nullptr && length != 0) || file->handle == nullptr)
    return error4raise(c4, kErrParm, loc4::file4write);
  if (c4->errorCode < 0) return kErrUnacknowledged;
  if (file->isReadOnly)
    return error4raiseText(c4, kErrWrite, loc4::writeReadOnly, shownName(file));
  if (length == 0) return 0;
  if (position < 0) return error4raiseText(c4, kErrWrite, loc4::file4write, shownName(file));
  const PlatErr e = file4writeRaw(file, buffer, length, position);
  if (e != PlatErr::none) return error4raiseText(c4, kErrWrite, loc4::file4write, shownName(file));
  if (c4->flushEachWrite) return file4flush(file);
  return 0;
}

std::int64_t file4len(DISKFILE4* file) {
  if (file == nullptr) {
    (void)error4raise(nullptr, kErrParmNull, loc4::filelength);
    return -1;
  }
  if (file->buffer.enabled) return file->buffer.length;
  std::uint64_t size = 0;
  if (file->handle == nullptr || plat_size(file->handle, &size) != PlatErr::none) {
    (void)error4raiseText(file->context, kErrLength, loc4::filelength, shownName(file));
    return -1;
  }
  return static_cast<std::int64_t>(size);
}

int file4lenSet(DISKFILE4* file, std::int64_t length) {
  if (file == nullptr || length < 0) return error4raise(file ? file->context : nullptr, kErrParmNull, loc4::file4lenSet);
  CODE4* c4 = file->context;
  if (c4 == nullptr) return -1;
  if (c4->errorCode > 0 && c4->errorCode < 200) return -1;
  if (file->isReadOnly) return error4raiseText(c4, kErrParm, loc4::lengthSetReadOnly, shownName(file));
  file->isLarge = (static_cast<std::uint64_t>(length) >> 32) != 0 ? 1 : 0;
  if (!file->onDisk) return 0;
  if (file->buffer.enabled) {
    // Pages are written back first, then forgotten: the disk becomes the one truth again.
    const PlatErr e = file4bufferFlush(file);
    file4bufferDrop(file);
    if (e != PlatErr::none) return error4raiseText(c4, kErrWrite, loc4::file4write, shownName(file));
  }
  if (plat_set_size(file->handle, static_cast<std::uint64_t>(length)) != PlatErr::none) {
    if (file->buffer.enabled) file4bufferStart(file);
    return error4raiseText(c4, kErrLengthSet, loc4::file4lenSet, shownName(file));
  }
  if (file->buffer.enabled) file->buffer.length = length;
  if (file->viewLimit > length) file->viewLimit = length;
  return 0;
}

void file4viewLimit(DISKFILE4* file, std::int64_t limit) {
  if (file == nullptr) return;
  file->viewLimit = 0;
  if (limit <= 0 || file->handle == nullptr || file->isReadOnly || file->buffer.enabled) return;
  const auto want = static_cast<std::uint64_t>(limit);
  if (file->view == nullptr || plat_map_length(file->view) < want) {
    plat_unmap(file->view);
    file->view = nullptr;
    // Room to grow: the file's own writes past the limit move it up to the view's end.
    constexpr std::uint64_t kStep = std::uint64_t{1} << 20;
    const std::uint64_t length = (want + want / 4 + kStep) / kStep * kStep;
    if (plat_map_writable(file->handle, length, &file->view) != PlatErr::none) {
      file->view = nullptr;
      return;
    }
  }
  file->viewLimit = limit;
}

int file4lowFlush(DISKFILE4* file) {
  if (file == nullptr || !file->onDisk || file->handle == nullptr) return 0;
  if (plat_flush(file->handle) != PlatErr::none)
    return error4raiseText(file->context, kErrOptFlush, loc4::file4lowFlush, shownName(file));
  return 0;
}

int file4flush(DISKFILE4* file) {
  if (file == nullptr) return error4raise(nullptr, kErrParmNull, loc4::file4lowFlush);
  if (file->isReadOnly || file->handle == nullptr) return 0;
  CODE4* c4 = file->context;
  if (file->buffer.enabled && file4bufferFlush(file) != PlatErr::none)
    return error4raiseText(c4, kErrWrite, loc4::file4write, shownName(file));
  const int saved = c4->errorCode;
  c4->errorCode = 0;
  const int rc = file4lowFlush(file);
  if (saved != 0) c4->errorCode = saved;
  return rc;
}

void file4startWriteback(DISKFILE4* file) {
  if (file == nullptr || file->isReadOnly || file->handle == nullptr) return;
  plat_start_writeback(file->handle);
}

void file4releaseCached(DISKFILE4* file, std::int64_t from, std::int64_t to) {
  if (file == nullptr || file->handle == nullptr || from < 0 || to <= from) return;
  const auto pos = static_cast<std::uint64_t>(from);
  const auto len = static_cast<std::uint64_t>(to - from);
  // Pages the views have touched are held by them until they let go.
  plat_map_release(file->buffer.map, pos, len);
  plat_map_release(file->view, pos, len);
  plat_release_cached(file->handle, pos, len);
}

int file4refresh(DISKFILE4* file) {
  if (file == nullptr || !file->buffer.enabled) return 0;
  const PlatErr e = file4bufferFlush(file);
  file4bufferDrop(file);
  if (e != PlatErr::none) return error4raiseText(file->context, kErrWrite, loc4::file4write, shownName(file));
  return 0;
}
