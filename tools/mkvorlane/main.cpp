// mkvorlane: writes a sample Keldrane database directory for trying out and testing the repair.
//
//   mkvorlane [--accounts N] [--logs N] [--seed S] [--deleted PCT] [--memos PCT] [--bad-memos N] DIR
//
// makes DIR/@Vorlane with the lock files session.lok and exclude.lok, an empty Versions.dbf, and the
// request tables accounts.dbf and logs.dbf (with logs.fpt). The tables are written here byte by byte,
// not through the engine, so that the repair is tried on files the engine did not make. They carry
// what the repair has to deal with: deleted records (record 1 among them for odd seeds), repeated
// keys, every damaged form of a date, memo texts of many lengths and a few memo references that
// cannot be read (a block beyond the end of the memo file, a length running past it).
//
// Data files are written in the classic layout: version 0xF5 with a memo file, 0x03 without; memo
// references are right-aligned decimal block numbers in 10-byte fields; the memo file has 64-byte
// blocks and big-endian block headers (type 1, length).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace {

struct Field {
  const char* name;
  char type;
  int length;
};

struct Options {
  long accounts = 1000;
  long logs = 5000;
  unsigned seed = 1;
  int deleted_pct = 5;
  int memo_pct = 50;
  int bad_memos = 3;
  std::string dir;
};

// Damaged dates as they occur in real databases, and a few that must stay as they are.
const char* const kDateForms[] = {"19000000", "00000000", "98000315", "03000315", "09800315",
                                  "00980315", "        ", "50000315", "20030315", "19991231"};

void put_le16(std::string& s, size_t off, unsigned v) {
  s[off] = static_cast<char>(v & 0xFF);
  s[off + 1] = static_cast<char>((v >> 8) & 0xFF);
}
void put_le32(std::string& s, size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
void put_be32(std::string& s, size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) s[off + i] = static_cast<char>((v >> (8 * (3 - i))) & 0xFF);
}

// Writes one data file: header, descriptors, records (each already record-length bytes), 0x1A.
class DbfWriter {
 public:
  DbfWriter(const std::string& path, std::vector<Field> fields, bool memo)
      : out_(path, std::ios::binary | std::ios::trunc), fields_(std::move(fields)) {
    record_length_ = 1;
    for (const auto& f : fields_) record_length_ += f.length;
    header_length_ = 32 + 32 * static_cast<int>(fields_.size()) + 1;
    std::string h(header_length_, '\0');
    h[0] = static_cast<char>(memo ? 0xF5 : 0x03);
    h[1] = 26;  // last update 2026-12-16
    h[2] = 12;
    h[3] = 16;
    put_le16(h, 8, header_length_);
    put_le16(h, 10, record_length_);
    int offset = 1;
    for (size_t i = 0; i < fields_.size(); ++i) {
      const size_t d = 32 + 32 * i;
      std::memcpy(&h[d], fields_[i].name, std::strlen(fields_[i].name));
      h[d + 11] = fields_[i].type;
      put_le32(h, d + 12, static_cast<std::uint32_t>(offset));
      h[d + 16] = static_cast<char>(fields_[i].length);
      offset += fields_[i].length;
    }
    h[header_length_ - 1] = 0x0D;
    out_.write(h.data(), static_cast<std::streamsize>(h.size()));
  }

  std::string blank() const { return std::string(record_length_, ' '); }

  // Offset of field i in a record.
  int offset(size_t i) const {
    int off = 1;
    for (size_t k = 0; k < i; ++k) off += fields_[k].length;
    return off;
  }

  void add(const std::string& record) {
    out_.write(record.data(), static_cast<std::streamsize>(record.size()));
    ++count_;
  }

  bool finish() {
    out_.put(0x1A);
    std::string c(4, '\0');
    put_le32(c, 0, static_cast<std::uint32_t>(count_));
    out_.seekp(4);
    out_.write(c.data(), 4);
    out_.close();
    return !out_.fail();
  }

 private:
  std::ofstream out_;
  std::vector<Field> fields_;
  int record_length_ = 0;
  int header_length_ = 0;
  long count_ = 0;
};

void set_number(std::string& rec, int off, int len, long long v) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%*lld", len, v);
  std::memcpy(&rec[off], buf, static_cast<size_t>(len));
}

void set_text(std::string& rec, int off, int len, const std::string& v) {
  std::string t = v.substr(0, static_cast<size_t>(len));
  t.resize(static_cast<size_t>(len), ' ');
  std::memcpy(&rec[off], t.data(), t.size());
}

// The memo file: 512-byte header, then memos at block boundaries.
class FptWriter {
 public:
  static constexpr std::uint32_t kBlock = 64;
  explicit FptWriter(const std::string& path) : out_(path, std::ios::binary | std::ios::trunc) {
    std::string h(512, '\0');
    h[6] = 0;
    h[7] = static_cast<char>(kBlock);
    out_.write(h.data(), 512);
  }
  std::uint32_t add(const std::string& text, std::uint32_t stated_length) {
    const std::uint32_t block = next_;
    std::string b(8, '\0');
    put_be32(b, 0, 1);
    put_be32(b, 4, stated_length);
    b += text;
    const size_t blocks = (b.size() + kBlock - 1) / kBlock;
    b.resize(blocks * kBlock, '\0');
    out_.write(b.data(), static_cast<std::streamsize>(b.size()));
    next_ += static_cast<std::uint32_t>(blocks);
    return block;
  }
  std::uint32_t add(const std::string& text) {
    return add(text, static_cast<std::uint32_t>(text.size()));
  }
  std::uint32_t next() const { return next_; }
  bool finish() {
    std::string h(4, '\0');
    put_be32(h, 0, next_);
    out_.seekp(0);
    out_.write(h.data(), 4);
    out_.close();
    return !out_.fail();
  }

 private:
  std::ofstream out_;
  std::uint32_t next_ = 512 / kBlock;
};

std::string random_text(std::mt19937& rng, size_t length) {
  static const char kWords[][12] = {"request ", "mail ", "account ", "delivered ", "retry ",
                                    "queue ", "server ", "Vorlane ", "status ", "failed\r\n"};
  std::string s;
  while (s.size() < length) s += kWords[rng() % 10];
  s.resize(length);
  return s;
}

bool write_accounts(const Options& o, const std::string& dir, std::mt19937& rng) {
  DbfWriter dbf(dir + "/accounts.dbf", {{"KEY", 'N', 10}, {"FLAGS", 'N', 10}, {"CONTACTKEY", 'N', 10}},
                false);
  for (long r = 1; r <= o.accounts; ++r) {
    std::string rec = dbf.blank();
    const bool deleted = (r == 1) ? (o.seed % 2 == 1) : (static_cast<int>(rng() % 100) < o.deleted_pct);
    if (deleted) rec[0] = '*';
    const long key = (r % 37 == 0 && r > 1) ? r - 1 : r;  // repeated keys
    set_number(rec, dbf.offset(0), 10, key);
    set_number(rec, dbf.offset(1), 10, static_cast<long long>(rng() % 16));
    set_number(rec, dbf.offset(2), 10, static_cast<long long>(rng() % (o.accounts / 4 + 1)));
    dbf.add(rec);
  }
  return dbf.finish();
}

bool write_logs(const Options& o, const std::string& dir, std::mt19937& rng) {
  const std::vector<Field> fields = {{"KEY", 'N', 10},     {"DETAILS", 'M', 10}, {"MESSAGE", 'M', 10},
                                     {"HISTORY", 'M', 10}, {"STATUS", 'N', 10},  {"OLDSTATUS", 'N', 10},
                                     {"WOSCHEDULE", 'C', 15}, {"WRKEY", 'N', 10}, {"FLAGS", 'N', 10},
                                     {"CDATE", 'D', 8},    {"CTIME", 'C', 6}};
  DbfWriter dbf(dir + "/logs.dbf", fields, true);
  FptWriter fpt(dir + "/logs.fpt");
  const long n_forms = static_cast<long>(sizeof kDateForms / sizeof kDateForms[0]);
  // Records whose memo references cannot be read, spread over the table.
  std::vector<long> bad;
  for (int i = 0; i < o.bad_memos && o.logs > 0; ++i) bad.push_back(1 + (o.logs * (2 * i + 1)) / (2 * o.bad_memos));
  for (long r = 1; r <= o.logs; ++r) {
    std::string rec = dbf.blank();
    const bool deleted = (r == 1) ? (o.seed % 2 == 1) : (static_cast<int>(rng() % 100) < o.deleted_pct);
    if (deleted) rec[0] = '*';
    set_number(rec, dbf.offset(0), 10, (r % 53 == 0 && r > 1) ? r - 1 : r);
    for (int m = 0; m < 3; ++m) {
      const int chance = m == 0 ? o.memo_pct : o.memo_pct / 2;
      if (static_cast<int>(rng() % 100) >= chance) continue;
      size_t len = 20 + rng() % 181;
      if (rng() % 500 == 0) len = 1000 + rng() % 4000;  // now and then a long one
      set_number(rec, dbf.offset(1 + m), 10, fpt.add(random_text(rng, len)));
    }
    for (size_t b = 0; b < bad.size(); ++b) {
      if (bad[b] != r) continue;
      if (b % 2 == 0) {
        set_number(rec, dbf.offset(2), 10, 100000000);  // a block far beyond the end of the file
      } else {
        set_number(rec, dbf.offset(3), 10, fpt.add("truncated", 0x7FFFFFF0));  // runs past the end
      }
    }
    const long status = static_cast<long>(rng() % 10);
    set_number(rec, dbf.offset(4), 10, status);
    set_number(rec, dbf.offset(5), 10, static_cast<long>(rng() % 10));
    set_text(rec, dbf.offset(6), 15, "WO" + std::to_string(rng() % 100000));
    set_number(rec, dbf.offset(7), 10, static_cast<long long>(rng() % 100000));
    set_number(rec, dbf.offset(8), 10, static_cast<long long>(rng() % 8));
    std::string date;
    if (r >= 2 && r - 2 < n_forms) {
      date = kDateForms[r - 2];  // every form at least once, near the start
    } else if (rng() % 50 == 0) {
      date = kDateForms[rng() % n_forms];
    } else {
      char buf[16];
      std::snprintf(buf, sizeof buf, "%04u%02u%02u", 1990 + static_cast<unsigned>(rng() % 37),
                    1 + static_cast<unsigned>(rng() % 12), 1 + static_cast<unsigned>(rng() % 28));
      date = buf;
    }
    set_text(rec, dbf.offset(9), 8, date);
    char t[8];
    std::snprintf(t, sizeof t, "%02u%02u%02u", static_cast<unsigned>(rng() % 24),
                  static_cast<unsigned>(rng() % 60), static_cast<unsigned>(rng() % 60));
    set_text(rec, dbf.offset(10), 6, t);
    dbf.add(rec);
  }
  return dbf.finish() && fpt.finish();
}

bool write_versions(const std::string& dir) {
  DbfWriter dbf(dir + "/Versions.dbf", {{"PROGID", 'C', 2}, {"VERSION", 'C', 15}, {"CHECK", 'C', 15}},
                false);
  return dbf.finish();
}

bool parse_args(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto value = [&](long& into) {
      if (i + 1 >= argc) return false;
      char* end = nullptr;
      into = std::strtol(argv[++i], &end, 10);
      return *end == '\0' && into >= 0;
    };
    long v = 0;
    if (a == "--accounts") {
      if (!value(o.accounts)) return false;
    } else if (a == "--logs") {
      if (!value(o.logs)) return false;
    } else if (a == "--seed") {
      if (!value(v)) return false;
      o.seed = static_cast<unsigned>(v);
    } else if (a == "--deleted") {
      if (!value(v) || v > 100) return false;
      o.deleted_pct = static_cast<int>(v);
    } else if (a == "--memos") {
      if (!value(v) || v > 100) return false;
      o.memo_pct = static_cast<int>(v);
    } else if (a == "--bad-memos") {
      if (!value(v) || v > 1000) return false;
      o.bad_memos = static_cast<int>(v);
    } else if (!a.empty() && a[0] != '-' && o.dir.empty()) {
      o.dir = a;
    } else {
      return false;
    }
  }
  return !o.dir.empty();
}

constexpr const char kUsage[] =
    "usage: mkvorlane [--accounts N] [--logs N] [--seed S] [--deleted PCT] [--memos PCT]"
    " [--bad-memos N] DIR\nwrites DIR/@Vorlane, a sample database for keldrane-reindex\n";

}  // namespace

int main(int argc, char** argv) {
  // --help asked for is an answer, on standard output; a wrong command line is an error.
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(kUsage, stdout);
      return std::fflush(stdout) == 0 ? 0 : 1;
    }
  }
  Options o;
  if (!parse_args(argc, argv, o)) {
    std::fprintf(stderr, "%sTry 'mkvorlane --help' for more information.\n", kUsage);
    return 2;
  }
  const std::string dir = o.dir + "/@Vorlane";
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) {
    std::fprintf(stderr, "mkvorlane: cannot create %s: %s\n", dir.c_str(), ec.message().c_str());
    return 1;
  }
  for (const char* lock : {"/session.lok", "/exclude.lok"}) std::ofstream(dir + lock, std::ios::app);
  std::mt19937 rng(o.seed);
  if (!write_versions(dir) || !write_accounts(o, dir, rng) || !write_logs(o, dir, rng)) {
    std::fprintf(stderr, "mkvorlane: cannot write the tables in %s\n", dir.c_str());
    return 1;
  }
  std::fprintf(stderr, "mkvorlane: wrote %s (%ld accounts, %ld logs)\n", dir.c_str(), o.accounts, o.logs);
  return 0;
}
