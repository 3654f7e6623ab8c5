// Helpers of the tests of the repair's account (reindex.log): what it must say about a table, worked
// out from the table before the repair, and its lines taken apart into compactions.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "db/date_repair.h"
#include "repair/repair_support.h"
#include "support/test_support.h"

namespace accounttest {

// What the account must say about one table, worked out from the table before the repair.
struct Expected {
  std::vector<std::string> changes;  // the change lines, in record order
  long read = 0, written = 0, dropped = 0, dates = 0, memos = 0, marks = 0;
};

inline std::string digitsOnly(const std::string& s) {
  std::string d;
  for (char c : s) {
    if (c != ' ') d += c;
  }
  return d;
}

inline Expected expectedChanges(const std::string& db, const std::string& table) {
  Expected e;
  CODE4 c4;
  EXPECT_EQ(0, code4init(&c4));
  c4.errorHook = &repairtest::quietHook;
  c4.readOnly = 1;
  c4.autoOpen = 0;
  TABLE4* data = d4open(&c4, (db + "/" + table).c_str());
  EXPECT_NE(nullptr, data);
  if (data == nullptr) return e;
  const std::string fpt = db + "/" + table.substr(0, table.size() - 4) + ".fpt";
  const std::string memoFile = testsupport::file_exists(fpt) ? testsupport::read_file(fpt) : "";
  const std::uint64_t blockSize =
      memoFile.size() >= 8 ? (static_cast<unsigned char>(memoFile[6]) << 8) | static_cast<unsigned char>(memoFile[7]) : 0;
  for (int rc = d4top(data); rc == 0; rc = d4skip(data, 1)) {
    ++e.read;
    const std::string prefix = table + " record " + std::to_string(d4recNo(data)) + ": ";
    if (data->record[0] == '*') {
      ++e.dropped;
      e.changes.push_back(prefix + "deleted record dropped");
      continue;
    }
    ++e.written;
    const auto mark = static_cast<unsigned char>(data->record[0]);
    for (int j = 1; j <= d4numFields(data); ++j) {
      FIELDREF4* f = d4fieldJ(data, j);
      if (f4type(f) == 'M' && f4memoRead(f) < 0) {
        // Why, from the bytes themselves: a reference that is no number, a block whose 8-byte header
        // does not lie inside the memo file, or else a length that runs past its end.
        const std::string digits = digitsOnly(std::string(f4ptr(f), f->len));
        const char* why = "reference is not a block number";
        if (!digits.empty() && digits.size() <= 9 && digits.find_first_not_of("0123456789") == std::string::npos) {
          const std::uint64_t block = std::stoull(digits);
          why = block * blockSize + 8 > memoFile.size() ? "block past the end of the memo file"
                                                        : "length past the end of the memo file";
        }
        ++e.memos;
        e.changes.push_back(prefix + "field " + f->name + ": memo discarded (" + why + ")");
      } else if (f4type(f) == 'D') {
        std::string date(f4ptr(f), 8);
        const std::string stored = date;
        DBRepairDate(date.data());
        if (date != stored) {
          ++e.dates;
          e.changes.push_back(prefix + "field " + f->name + ": date \"" + stored + "\" repaired to \"" + date + "\"");
        }
      }
    }
    if (mark != ' ') {
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", mark);
      ++e.marks;
      e.changes.push_back(prefix + "deletion mark " + hex + " is neither blank nor \"*\": record kept, mark cleared");
    }
  }
  (void)d4close(data);
  (void)code4shutdown(&c4);
  return e;
}

inline std::string summary(const std::string& table, const Expected& e) {
  return table + ": " + std::to_string(e.read) + " records read, " + std::to_string(e.written) + " written, " +
         std::to_string(e.dropped) + " dropped, " + std::to_string(e.dates) + " dates repaired, " +
         std::to_string(e.memos) + " memos discarded" +
         (e.marks > 0 ? ", " + std::to_string(e.marks) + " damaged deletion marks cleared" : "") +
         "; the copy numbers the records it keeps 1, 2, 3, ... in the order of the record "
         "numbers above";
}

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (std::size_t nl; (nl = text.find('\n', start)) != std::string::npos; start = nl + 1) {
    out.push_back(text.substr(start, nl - start));
  }
  return out;
}

// One compaction as the account shows it: its change lines and its summary ("" when it was cut off).
struct Section {
  std::string table;
  std::vector<std::string> changes;
  std::string summary;
};

inline std::vector<Section> compactions(const std::vector<std::string>& account) {
  std::vector<Section> sections;
  for (const std::string& line : account) {
    const std::size_t colon = line.find(": compacting into ");
    if (colon != std::string::npos && line.find(' ') > colon) {
      sections.push_back({line.substr(0, colon), {}, ""});
      continue;
    }
    if (sections.empty() || !sections.back().summary.empty()) continue;
    Section& s = sections.back();
    if (line.rfind(s.table + " record ", 0) == 0) {
      s.changes.push_back(line);
    } else if (line.rfind(s.table + ": ", 0) == 0 && line.find(" records read, ") != std::string::npos) {
      s.summary = line;
    }
  }
  return sections;
}

}  // namespace accounttest
