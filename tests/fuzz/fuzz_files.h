// Files for the fuzz targets that go through the file layer. A fuzz run rewrites its files thousands of
// times a second; on a disk every rewrite costs block allocation, writeback and (with discard) trims,
// which made those targets a hundred times slower than the ones that stay in memory. So their folder
// lies in memory: under /dev/shm (a tmpfs) where there is one, else in the system's temporary folder.
// The folder is removed when the run ends normally.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <utility>

namespace fuzzfiles {

class Folder {
 public:
  explicit Folder(const std::string& prefix) {
    std::error_code ec;
    std::filesystem::path base = "/dev/shm";
    if (!std::filesystem::is_directory(base, ec)) base = std::filesystem::temp_directory_path();
    std::random_device rd;
    // The engine names files in upper case; a folder spelled so is found without a directory scan.
    std::string name = prefix + "_" + std::to_string(rd());
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    path_ = base / name;
    std::filesystem::create_directories(path_);
  }
  ~Folder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  Folder(const Folder&) = delete;
  Folder& operator=(const Folder&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Replaces the file's contents with the given bytes. Plain system calls: a file stream would allocate
// (and the sanitizer fill) a buffer of its own on every run.
inline void write(const std::filesystem::path& p, const void* data, std::size_t size) {
  const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) std::abort();
  const auto* bytes = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = ::write(fd, bytes, size);
    if (n <= 0) std::abort();
    bytes += n;
    size -= static_cast<std::size_t>(n);
  }
  ::close(fd);
}

// The file's whole contents (empty when it cannot be read).
inline std::string read(const std::filesystem::path& p) {
  std::string out;
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return out;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n <= 0) break;
    out.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return out;
}

// A file the harness rewrites on every run, through one descriptor kept open for the whole run of the
// fuzzer: replacing its contents is a write and a truncation, and comparing them a status query and one
// read, where opening the file each time cost an open, a close and a path lookup more. The descriptor
// holds no lock, so the engine opens the file beside it as it would open any file.
class File {
 public:
  explicit File(std::filesystem::path p) : path_(std::move(p)) {
    fd_ = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) std::abort();
  }
  ~File() { ::close(fd_); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  const std::filesystem::path& path() const { return path_; }

  // Replaces the contents with the given bytes.
  void replace(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pwrite(fd_, bytes + done, size - done, static_cast<off_t>(done));
      if (n <= 0) std::abort();
      done += static_cast<std::size_t>(n);
    }
    if (::ftruncate(fd_, static_cast<off_t>(size)) != 0) std::abort();
  }

  // Whether the contents are exactly the given bytes.
  bool holds(const void* data, std::size_t size) {
    struct stat st;
    if (::fstat(fd_, &st) != 0) std::abort();
    if (static_cast<std::size_t>(st.st_size) != size) return false;
    buf_.resize(size);  // the capacity stays: no allocation once the largest input was seen
    std::size_t done = 0;
    while (done < size) {
      const ssize_t n = ::pread(fd_, buf_.data() + done, size - done, static_cast<off_t>(done));
      if (n <= 0) return false;
      done += static_cast<std::size_t>(n);
    }
    return size == 0 || std::memcmp(buf_.data(), data, size) == 0;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  std::string buf_;
};

}  // namespace fuzzfiles
