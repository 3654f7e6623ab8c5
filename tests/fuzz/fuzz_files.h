// Files for the fuzz targets that go through the file layer. A fuzz run rewrites its files thousands of
// times a second; on a disk every rewrite costs block allocation, writeback and (with discard) trims,
// which made those targets a hundred times slower than the ones that stay in memory. So their folder
// lies in memory: under /dev/shm (a tmpfs) where there is one, else in the system's temporary folder.
// The folder is removed when the run ends normally.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstddef>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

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

}  // namespace fuzzfiles
