// Files for the fuzz targets that go through the file layer. A fuzz run rewrites its files thousands of
// times a second; on a disk every rewrite costs block allocation, writeback and (with discard) trims,
// which made those targets a hundred times slower than the ones that stay in memory. So their folder
// lies in memory: under /dev/shm (a tmpfs) where there is one, else in the system's temporary folder.
// The folder is removed when the run ends normally.
#pragma once

#include <cctype>
#include <cstddef>
#include <filesystem>
#include <fstream>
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

// Replaces the file's contents with the given bytes.
inline void write(const std::filesystem::path& p, const void* data, std::size_t size) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
}

}  // namespace fuzzfiles
