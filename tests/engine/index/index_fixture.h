// Tables for index tests, written byte by byte, and a context that opens them exclusively:
//   TableFile t({{"NAME", 'C', 10}, {"STATUS", 'N', 10}});
//   t.row({"ANN", "2"}).row({"BOB", "4"}, /*deleted=*/true);
//   IndexEnv env; TABLE4* data = env.open(t);  INDEXREF4* i = i4create(data, tags);
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/bytes.h"
#include "engine/dbf_format.h"
#include "engine/engine.h"
#include "engine/index/cdx_check.h"
#include "support/test_support.h"

namespace indextest {

struct Col {
  std::string name;
  char type;
  int len;
  int dec = 0;
};

// Values are given as text: C left-aligned, N and F right-aligned, D as CCYYMMDD, L as T or F,
// I and Y as decimal numbers (stored binary), T as "<day number> <milliseconds>".
class TableFile {
 public:
  explicit TableFile(std::vector<Col> cols, std::uint8_t version = kDbfVersionPlain,
                     std::uint8_t codePage = 0)
      : cols_(std::move(cols)), version_(version), code_page_(codePage) {}

  TableFile& row(const std::vector<std::string>& values, bool deleted = false) {
    std::string rec(1, deleted ? '*' : ' ');
    for (std::size_t i = 0; i < cols_.size(); ++i) rec += encode(cols_[i], i < values.size() ? values[i] : "");
    rows_ += rec;
    ++count_;
    return *this;
  }
  int width() const {
    int w = 1;
    for (const Col& c : cols_) w += c.len;
    return w;
  }
  int count() const { return count_; }

  std::string bytes() const {
    const int header = static_cast<int>(32 + 32 * cols_.size() + 1 + (version_ == kDbfVersionExtended ? 263 : 0));
    std::string b(static_cast<std::size_t>(header), '\0');
    auto* p = reinterpret_cast<std::uint8_t*>(b.data());
    p[kDbfVersionOff] = version_;
    p[1] = 26;
    p[2] = 12;
    p[3] = 16;
    put_le32(p + kDbfRecordCountOff, static_cast<std::uint32_t>(count_));
    put_le16(p + kDbfHeaderLenOff, static_cast<std::uint16_t>(header));
    put_le16(p + kDbfRecordLenOff, static_cast<std::uint16_t>(width()));
    p[kDbfCodePageOff] = code_page_;
    int off = 32, at = 1;
    for (const Col& c : cols_) {
      std::memcpy(p + off, c.name.data(), c.name.size());
      p[off + 11] = static_cast<std::uint8_t>(c.type);
      put_le32(p + off + 12, static_cast<std::uint32_t>(at));
      p[off + 16] = static_cast<std::uint8_t>(c.len);
      p[off + 17] = static_cast<std::uint8_t>(c.type == 'C' ? c.len >> 8 : c.dec);
      off += 32;
      at += c.len;
    }
    p[off] = 0x0D;
    return b + rows_ + (version_ == kDbfVersionExtended ? "" : "\x1A");
  }

 private:
  static std::string encode(const Col& c, const std::string& v) {
    std::string out;
    switch (c.type) {
      case 'N':
      case 'F':
        out = std::string(static_cast<std::size_t>(c.len) > v.size() ? c.len - v.size() : 0, ' ') + v;
        break;
      case 'I': {
        out.assign(4, '\0');
        put_le32(out.data(), static_cast<std::uint32_t>(std::stol(v.empty() ? "0" : v)));
        break;
      }
      case 'Y': {
        out.assign(8, '\0');
        put_le64(out.data(), static_cast<std::uint64_t>(std::llround(std::stod(v.empty() ? "0" : v) * 10000)));
        break;
      }
      case 'T': {
        out.assign(8, '\0');
        long day = 0, ms = 0;
        if (!v.empty()) std::sscanf(v.c_str(), "%ld %ld", &day, &ms);
        put_le32(out.data(), static_cast<std::uint32_t>(day));
        put_le32(out.data() + 4, static_cast<std::uint32_t>(ms));
        break;
      }
      default:
        out = v;
        break;
    }
    out.resize(static_cast<std::size_t>(c.len), ' ');
    return out;
  }

  std::vector<Col> cols_;
  std::uint8_t version_;
  std::uint8_t code_page_;
  std::string rows_;
  int count_ = 0;
};

// A context with the settings of the repair session, a temporary folder that is also TEMP (so spool
// files land there), and helpers to open tables and check indexes.
class IndexEnv {
 public:
  IndexEnv() {
    saved_temp_ = std::getenv("TEMP") != nullptr ? std::getenv("TEMP") : "";
    had_temp_ = std::getenv("TEMP") != nullptr;
    setenv("TEMP", dir.path().c_str(), 1);
    EXPECT_EQ(0, code4init(&c4));
    c4.quietErrors = 1;
    c4.errDefaultUnique = 20;
    c4.refuseDuplicateOpen = 0;
  }
  ~IndexEnv() {
    (void)code4shutdown(&c4);
    if (had_temp_) setenv("TEMP", saved_temp_.c_str(), 1);
    else unsetenv("TEMP");
  }
  IndexEnv(const IndexEnv&) = delete;
  IndexEnv& operator=(const IndexEnv&) = delete;

  std::string path(const std::string& name) const { return dir / testsupport::lower_ascii(name); }

  // Writes the table as NAME.DBF and opens it exclusively.
  TABLE4* open(const TableFile& t, const std::string& name = "T.DBF") {
    testsupport::write_file(path(name), t.bytes());
    return open_existing(path(name));
  }
  TABLE4* open_existing(const std::string& file) {
    c4.shareMode = 1;
    c4.autoOpen = 0;
    TABLE4* data = d4open(&c4, file.c_str());
    c4.shareMode = 0;
    return data;
  }
  std::string read(const std::string& name) const { return testsupport::read_file(path(name)); }
  bool exists(const std::string& name) const { return testsupport::file_exists(path(name)); }
  void remove(const std::string& name) const { std::filesystem::remove(path(name)); }

  // Runs the checker; returns its lines (the last one the summary) and whether the index is sound.
  bool check(TABLE4* data, const std::string& index, std::string* lines = nullptr) {
    CDX4REPORT report;
    EXPECT_EQ(0, index4check(data, index.c_str(), &report));
    std::string all;
    for (const auto& l : index4checkLines(report)) all += l + "\n";
    if (lines != nullptr) *lines = all;
    if (!report.ok()) ADD_FAILURE() << all;
    return report.ok();
  }

  // Files in the temporary folder whose names start with TEMP (spool files).
  int spool_files() const {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      if (testsupport::lower_ascii(e.path().filename().string()).rfind("temp", 0) == 0) ++n;
    return n;
  }

  testsupport::TempDir dir;
  CODE4 c4;

 private:
  std::string saved_temp_;
  bool had_temp_ = false;
};

inline TAGDEF4 tag(const char* name, const char* expr, const char* filter = nullptr, short unique = 0,
                   std::uint16_t descending = 0) {
  return TAGDEF4{name, expr, filter, unique, descending};
}

}  // namespace indextest
