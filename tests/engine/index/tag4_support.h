// Shared by the tag tests: a context in a fresh folder, tables with tags, walking a tag, the checker.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "engine/engine.h"
#include "engine/index/cdx_check.h"
#include "../records_support.h"
#include "support/test_support.h"

namespace tagtest {

// (key bytes, record number) of every entry, in tag order.
using Entries = std::vector<std::pair<std::string, std::int32_t>>;

// The records tests' context (the database session's settings, a fresh folder), with the texts of
// raised errors kept.
class TagTest : public recordstest::EngineTest {
 protected:
  void SetUp() override {
    recordstest::EngineTest::SetUp();
    c4.errorHook = &hook;
    lastError() = "";
  }
  // The texts of the last raised error.
  static std::string& lastError() {
    static std::string s;
    return s;
  }
  static void hook(CODE4*, int code, int, const char* t1, const char* t2, const char* t3) {
    lastError() = std::to_string(code) + " " + (t1 ? t1 : "") + " | " + (t2 ? t2 : "") + " | " + (t3 ? t3 : "");
  }
  void TearDown() override {
    c4.errorCode = 0;
    recordstest::EngineTest::TearDown();
  }

  TABLE4* create(const std::string& name, std::vector<FIELDDEF4> fields, std::vector<TAGDEF4> tags) {
    fields.push_back(FIELDDEF4{nullptr, 0, 0, 0, 0});
    tags.push_back(TAGDEF4{nullptr, nullptr, nullptr, 0, 0});
    TABLE4* t = d4create(&c4, path(name).c_str(), fields.data(), tags.data());
    EXPECT_NE(nullptr, t) << "create " << name << " error " << c4.errorCode;
    return t;
  }

  // Opens the table `name` as the index checker reads it: read only, shared with writers, without
  // its index; the context's settings are given back.
  TABLE4* open_for_check(const std::string& name) {
    c4.shareMode = 2;
    c4.readOnly = 1;
    c4.autoOpen = 0;
    TABLE4* t = d4open(&c4, path(name).c_str());
    c4.shareMode = 0;
    c4.readOnly = 0;
    c4.autoOpen = 1;
    return t;
  }

  // Fills the record buffer: field j gets values[j] ("" blank).
  static void fill(TABLE4* t, const std::vector<std::string>& values) {
    for (std::size_t i = 0; i < values.size(); ++i) f4assign(d4fieldJ(t, static_cast<int>(i) + 1), values[i].c_str());
  }

  static int append(TABLE4* t, const std::vector<std::string>& values) {
    int rc = d4appendStart(t);
    if (rc != 0) return rc;
    d4blank(t);
    fill(t, values);
    return d4append(t);
  }

  // Goes to record rec, assigns the values and writes the record.
  static int rewrite(TABLE4* t, std::int32_t rec, const std::vector<std::string>& values) {
    int rc = d4go(t, rec);
    if (rc != 0) return rc;
    fill(t, values);
    return d4write(t, rec, 0);
  }

  static Entries walk(TAG4* tag) {
    Entries out;
    TAGTREE4* t = tag->tagFile;
    int rc = t4top(tag);
    if (rc != 0) return out;
    for (;;) {
      const std::uint8_t* k = tfile4key(t);
      if (k == nullptr) break;
      out.emplace_back(std::string(reinterpret_cast<const char*>(k), static_cast<std::size_t>(t->keyLen)), tfile4recNo(t));
      if (t4skip(tag, 1) != 1) break;
    }
    return out;
  }

  // The same walk backwards, reversed, so that it must equal walk().
  static Entries walk_back(TAG4* tag) {
    Entries out;
    TAGTREE4* t = tag->tagFile;
    if (t4bottom(tag) != 0) return out;
    for (;;) {
      const std::uint8_t* k = tfile4key(t);
      if (k == nullptr) break;
      out.emplace_back(std::string(reinterpret_cast<const char*>(k), static_cast<std::size_t>(t->keyLen)), tfile4recNo(t));
      if (t4skip(tag, -1) != -1) break;
    }
    return Entries(out.rbegin(), out.rend());
  }

  static std::vector<std::int32_t> recs(const Entries& e) {
    std::vector<std::int32_t> r;
    for (const auto& x : e) r.push_back(x.second);
    return r;
  }

  // Writes pending blocks of every index of the table, so that the file on disk is complete.
  static void flush(TABLE4* t) {
    TABLEFILE4* df = t->dataFile;
    for (auto* i = static_cast<INDEXREF4*>(l4first(&df->indexes)); i != nullptr;
         i = static_cast<INDEXREF4*>(l4next(&df->indexes, i))) {
      ASSERT_EQ(0, index4flush(i));
      ASSERT_EQ(0, file4flush(i->file));
    }
    ASSERT_EQ(0, file4flush(&df->file));
  }

  // Checker report for the table's index file (faults joined into one text; empty when sound).
  // Content faults of the tags named in `skipContent` are left out (tags whose unique rule keeps an
  // earlier record after rewrites, which the checker's model of a fresh build does not expect).
  std::string check(TABLE4* t, const std::vector<std::string>& skipContent = {}) {
    flush(t);
    auto* index = static_cast<INDEXREF4*>(l4first(&t->dataFile->indexes));
    if (index == nullptr) return "no index";
    CDX4REPORT report;
    const int rc = index4check(t, index->name, &report);
    if (rc != 0) return "checker failed " + std::to_string(rc);
    std::string out;
    for (const auto& f : report.faults) out += "index: " + f + "\n";
    for (const auto& tag : report.tags) {
      bool skip = false;
      for (const auto& s : skipContent) skip = skip || s == tag.name;
      for (const auto& f : tag.faults) {
        if (skip && (f.rfind("the tag holds", 0) == 0 || f.rfind("the tag lacks", 0) == 0 || f.rfind("... and", 0) == 0)) continue;
        out += tag.name + ": " + f + "\n";
      }
    }
    return out;
  }
};

inline std::string pad(std::string s, std::size_t n) {
  s.resize(n, ' ');
  return s;
}

}  // namespace tagtest
