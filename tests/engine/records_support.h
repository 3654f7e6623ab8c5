// Shared by the record, field, memo and creation tests: an engine context in a temporary folder and
// helpers to create, fill and inspect small tables.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "engine/engine.h"
#include "support/test_support.h"

namespace recordstest {

// A context with the settings of the database session, errors recorded quietly, in a fresh folder.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(0, code4init(&c4));
    c4.quietErrors = 1;
    c4.refuseDuplicateOpen = 0;
    c4.unlockAuto = 2;
    c4.lockRetries = 1;
    c4.lockRetryDelay = 0;
    c4.errDefaultUnique = 20;
    c4.tableCodePage = 3;
  }
  void TearDown() override { (void)code4shutdown(&c4); }

  std::string path(const std::string& name) const { return dir / testsupport::lower_ascii(name); }

  // Creates a table and returns it open (by d4create), failing the test when that fails.
  TABLE4* create(const std::string& name, const std::vector<FIELDDEF4>& fields) {
    std::vector<FIELDDEF4> list = fields;
    list.push_back(FIELDDEF4{nullptr, 0, 0, 0, 0});
    TABLE4* t = d4create(&c4, path(name).c_str(), list.data(), nullptr);
    EXPECT_NE(nullptr, t) << "create " << name << " error " << c4.errorCode;
    return t;
  }

  // Appends one record whose fields get the given texts (by field number, "" leaves the field blank).
  int append(TABLE4* t, const std::vector<std::string>& values) {
    int rc = d4appendStart(t);
    if (rc != 0) return rc;
    d4blank(t);
    for (std::size_t i = 0; i < values.size(); ++i) {
      FIELDREF4* f = d4fieldJ(t, static_cast<int>(i) + 1);
      if (f == nullptr) return -1;
      if (f->memo != nullptr) {
        rc = f4memoAssign(f, values[i].c_str());
        if (rc != 0) return rc;
      } else {
        f4assign(f, values[i].c_str());
      }
    }
    return d4append(t);
  }

  std::string field_text(TABLE4* t, const char* name) {
    FIELDREF4* f = d4field(t, name);
    if (f == nullptr) return "<no field>";
    return std::string(f4ptr(f), f4len(f));
  }

  std::string file(const std::string& name) const { return testsupport::read_file(path(name)); }

  CODE4 c4{};
  testsupport::TempDir dir;
};

inline std::uint32_t be32_at(const std::string& b, std::size_t off) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[off])) << 24 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[off + 1])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[off + 2])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[off + 3]));
}

inline std::uint32_t le32_at(const std::string& b, std::size_t off) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[off])) |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[off + 1])) << 8 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[off + 2])) << 16 |
         static_cast<std::uint32_t>(static_cast<std::uint8_t>(b[off + 3])) << 24;
}

inline std::uint16_t le16_at(const std::string& b, std::size_t off) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[off]) |
                                    static_cast<std::uint8_t>(b[off + 1]) << 8);
}

}  // namespace recordstest
