// A small table for expression tests: one field of every type expressions read, a memo file, a
// nullable field, and helpers to put a record into the handle's buffer and evaluate texts against it.
//
// Fields: NAME C10, APPNAME C10, APPID N10, CLIENTKEY N10, STATUS N2, ACTIVE L1, BIRTH D8, AMOUNT N8.2,
// NOTES M4, COUNT I4, RATE B8, PRICE Y8, STAMP T8, SHORT C4, OPTNUM N5 (nullable), WIDE W6, PIC G4
// (a type expressions cannot read), then _NullFlags.
// The file holds four records; tests put the record they need into the buffer with go().
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/expr/expr4.h"
#include "engine/memo4.h"
#include "engine/memo_format.h"
#include "engine/dbf_builder.h"
#include "support/test_support.h"

namespace exprtest {

struct RaisedError {
  int code;
  int location;
  std::string text1;
  std::string text2;
};

// Errors raised during a test. The hook acknowledges each one (errorCode back to 0), as the
// application's hook does, so that the raising site gets control back.
inline std::vector<RaisedError>& raised() {
  static std::vector<RaisedError> errors;
  return errors;
}

inline void capture_error(CODE4* c4, int code, int location, const char* t1, const char* t2, const char*) {
  raised().push_back({code, location, t1 != nullptr ? t1 : "", t2 != nullptr ? t2 : ""});
  if (c4 != nullptr) c4->errorCode = 0;
}

struct Value {
  int rc;            // length, or the failure code
  int type;
  std::string bytes;
};

inline constexpr std::uint32_t kMemoBlock = 8;   // first memo block with 64-byte blocks
inline constexpr int kMemoBlockSize = 64;

class ExprTable : public ::testing::Test {
 protected:
  void SetUp() override {
    raised().clear();
    ASSERT_EQ(0, code4init(&c4_));
    c4_.errorHook = capture_error;
    const std::string dbf = dbftest::DbfBuilder()
                                .version(kDbfVersionExtended)
                                .flags(kDbfFlagMemo)
                                .field("NAME", 'C', 10)
                                .field("APPNAME", 'C', 10)
                                .field("APPID", 'N', 10)
                                .field("CLIENTKEY", 'N', 10)
                                .field("STATUS", 'N', 2)
                                .field("ACTIVE", 'L', 1)
                                .field("BIRTH", 'D', 8)
                                .field("AMOUNT", 'N', 8, 2)
                                .field("NOTES", 'M', 4)
                                .field("COUNT", 'I', 4)
                                .field("RATE", 'B', 8)
                                .field("PRICE", 'Y', 8, 4)
                                .field("STAMP", 'T', 8)
                                .field("SHORT", 'C', 4)
                                .field("OPTNUM", 'N', 5, 0, kDbfFieldFlagNullable)
                                .field("WIDE", 'W', 6)
                                .field("PIC", 'G', 4)
                                .field("_NullFlags", '0', 1)
                                .records(4)
                                .bytes();
    testsupport::write_file(dir_ / "EXPRTEST.DBF", dbf);
    testsupport::write_file(dir_ / "EXPRTEST.FPT", memo_file("hello memo"));
    data_ = d4open(&c4_, (dir_ / "EXPRTEST.DBF").c_str());
    ASSERT_NE(nullptr, data_);
    go(record_one(), 1);
  }

  void TearDown() override {
    if (data_ != nullptr) {
      EXPECT_EQ(0, d4close(data_));
    }
    // The result is the error code the context still had; tests acknowledge their errors.
    EXPECT_EQ(0, code4shutdown(&c4_));
  }

  // A memo file of 64-byte blocks holding one text memo at block 8.
  static std::string memo_file(std::string_view text) {
    std::string m(kMemoHeaderSize + kMemoBlockSize, '\0');
    put_be32(m.data() + kMemoNextFreeOff, kMemoBlock + 1);
    put_be16(m.data() + kMemoBlockSizeOff, kMemoBlockSize);
    char* block = m.data() + kMemoHeaderSize;
    put_be32(block + kMemoBlockTypeOff, kMemoTypeText);
    put_be32(block + kMemoBlockLengthOff, static_cast<std::uint32_t>(text.size()));
    std::memcpy(block + kMemoBlockHeaderSize, text.data(), text.size());
    return m;
  }

  std::string blank_record() const {
    return std::string(data_->recordBlank, static_cast<std::size_t>(data_->dataFile->recWidth));
  }

  // Puts bytes into a field of rec: text is blank-padded (or cut) to the field's length.
  void put(std::string& rec, const char* field, std::string_view bytes) const {
    FIELDREF4* f = d4field(data_, field);
    ASSERT_NE(nullptr, f) << field;
    std::string v(bytes.substr(0, f->len));
    v.resize(f->len, ' ');
    rec.replace(static_cast<std::size_t>(f->offset), f->len, v);
  }
  template <class T> void put_binary(std::string& rec, const char* field, T value) const {
    std::string b(sizeof value, '\0');
    std::memcpy(b.data(), &value, sizeof value);  // little-endian machine, as the file
    put(rec, field, b);
  }

  // Record 1: every field filled.
  std::string record_one() const {
    std::string rec = blank_record();
    put(rec, "NAME", "alice");
    put(rec, "APPNAME", "mail app");
    put(rec, "APPID", "        42");
    put(rec, "CLIENTKEY", "         7");
    put(rec, "STATUS", " 2");
    put(rec, "ACTIVE", "T");
    put(rec, "BIRTH", "19991231");
    put(rec, "AMOUNT", "   12.50");
    put_binary<std::uint32_t>(rec, "NOTES", kMemoBlock);
    put_binary<std::int32_t>(rec, "COUNT", -5);
    put_binary<double>(rec, "RATE", 2.5);
    put_binary<std::int64_t>(rec, "PRICE", 123456);
    std::string stamp(8, '\0');
    put_le32(stamp.data(), 2451545);
    put_le32(stamp.data() + 4, 3600000);
    put(rec, "STAMP", stamp);
    put(rec, "SHORT", "ab");
    put(rec, "OPTNUM", "  123");
    put(rec, "WIDE", std::string_view("a\0b\0\xE9\0", 6));  // UTF-16LE "ab" and e-acute
    return rec;
  }

  // Makes rec the handle's current record number recno.
  void go(const std::string& rec, int recno) {
    ASSERT_EQ(rec.size(), static_cast<std::size_t>(data_->dataFile->recWidth));
    std::memcpy(data_->record, rec.data(), rec.size());
    data_->recNum = recno;
    if (data_->memos != nullptr) d4memoReset(data_);
  }

  // Parses and evaluates text against the current record.
  Value eval(const char* text, TAGTREE4* tag = nullptr) {
    EXPRCODE4* expr = nullptr;
    const int rc = expr4parseCode(data_, text, tag, &expr);
    if (rc < 0) return {rc, 0, {}};
    char* result = nullptr;
    const int len = expr4vary(expr, &result);
    Value v{len, expr->type, len >= 0 ? std::string(result, static_cast<std::size_t>(len)) : std::string()};
    expr4free(expr);
    return v;
  }

  testsupport::TempDir dir_;
  CODE4 c4_{};
  TABLE4* data_ = nullptr;
};

template <class T> T load_value(const std::string& bytes) {
  T v{};
  if (bytes.size() >= sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
  return v;
}

// One row of a table of expression cases: the text and the result it must give.
struct Case {
  const char* text;
  char type;
  int len;
  std::string_view bytes;  // C, D, N, W results
  double number = 0;       // n, d, L results
};

// How n and d results are compared: as numbers, or bit for bit (so that a zero's sign shows).
enum class Doubles { equal, bit_for_bit };

inline void expect_value(const Case& c, const Value& v, Doubles doubles = Doubles::equal) {
  SCOPED_TRACE(c.text);
  ASSERT_GE(v.rc, 0);
  EXPECT_EQ(c.type, v.type);
  EXPECT_EQ(c.len, v.rc);
  switch (c.type) {
    case 'n':
    case 'd': {
      const double got = load_value<double>(v.bytes);
      if (doubles == Doubles::bit_for_bit)
        EXPECT_EQ(0, std::memcmp(&c.number, &got, sizeof got))
            << "want " << c.number << " got " << got;
      else
        EXPECT_DOUBLE_EQ(c.number, got);
      break;
    }
    case 'L':
      EXPECT_EQ(static_cast<int>(c.number), load_value<std::int32_t>(v.bytes));
      break;
    default:
      EXPECT_EQ(c.bytes, v.bytes);
      break;
  }
}

}  // namespace exprtest
