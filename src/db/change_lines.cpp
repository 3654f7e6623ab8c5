/*
 * Builds the English account lines of a compaction. Each observer event adds to its figure in
 * counts_ and hands one line, prefixed with the current table name, to the derived WriteLine.
 * BeginTable must come before each table's events, since it sets that prefix and zeroes the
 * figures. CopyEnded then sums them up in one line. Bytes taken from the table pass through
 * DBAccountText.
 */
#include "db/change_lines.h"

#include <cstdio>
#include <cstring>

#include "engine/engine.h"

// Escaping the backslash keeps the output unambiguous. The bytes A, backslash and line feed become
// A\\\x0A, so a stored "\x41" can never be read back as an escaped byte.
std::string DBAccountText(const char* bytes, std::size_t length) {
  std::string text;
  text.reserve(length);
  for (std::size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\') {
      text += "\\\\";
    } else if (c >= 0x20 && c < 0x7F) {
      text += static_cast<char>(c);
    } else {
      // Four characters and the NUL: c is an unsigned char, so %02X never writes more than two
      // digits.
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      text += hex;
    }
  }
  return text;
}

namespace {

std::string fieldText(const char* field) {
  return DBAccountText(field, std::strlen(field));
}

std::string number(long n) {
  return std::to_string(n);
}

// The range is inclusive: offset 6153 with n 9 gives "bytes 6153 to 6161 (9): ".
std::string byteRange(const std::string& table, std::int64_t offset, std::int64_t n) {
  return table + " bytes " + std::to_string(offset) + " to " + std::to_string(offset + n - 1) +
         " (" + std::to_string(n) + "): ";
}

}  // namespace

void DBChangeLines::BeginTable(const char* table) {
  table_ = table;
  // Zeroing the figures here keeps one table's counts out of the next table's summary.
  counts_ = Counts();
}

void DBChangeLines::RecordDropped(long sourceRecord) {
  ++counts_.dropped;
  WriteLine(table_ + " record " + number(sourceRecord) + ": deleted record dropped");
}

void DBChangeLines::DeletionMarkRepaired(long sourceRecord, long, char mark) {
  ++counts_.marksRepaired;
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned char>(mark));
  WriteLine(table_ + " record " + number(sourceRecord) + ": deletion mark " + hex +
            " is neither blank nor \"*\": record kept, mark cleared");
}

void DBChangeLines::DateRepaired(long sourceRecord, long, const FIELDREF4& field,
                                 const char* stored, const char* written, int width) {
  ++counts_.datesRepaired;
  // Stored and written are taken as exactly width bytes, not up to a NUL, so each must hold at
  // least width bytes.
  const auto n = static_cast<std::size_t>(width);
  WriteLine(table_ + " record " + number(sourceRecord) + ": field " + fieldText(field.name) +
            ": date \"" + DBAccountText(stored, n) + "\" repaired to \"" +
            DBAccountText(written, n) + "\"");
}

void DBChangeLines::MemoDiscarded(long sourceRecord, long, const FIELDREF4& field,
                                  DBMemoDiscard reason) {
  ++counts_.memosDiscarded;
  WriteLine(table_ + " record " + number(sourceRecord) + ": field " + fieldText(field.name) +
            ": memo discarded (" + DBMemoDiscardText(reason) + ")");
}

void DBChangeLines::CopyEnded(long sourceRecords, long copyRecords) {
  // Read and written come from the caller. The other figures are the ones the events counted since
  // BeginTable.
  counts_.read = sourceRecords;
  counts_.written = copyRecords;
  std::string line = table_ + ": " + number(counts_.read) + " records read, " +
                     number(counts_.written) + " written, " + number(counts_.dropped) +
                     " dropped, " + number(counts_.datesRepaired) + " dates repaired, " +
                     number(counts_.memosDiscarded) + " memos discarded";
  if (counts_.marksRepaired > 0) {
    line += ", " + number(counts_.marksRepaired) + " damaged deletion marks cleared";
  }
  line +=
      "; the copy numbers the records it keeps 1, 2, 3, ... in the order of the record numbers "
      "above";
  WriteLine(line);
}

void DBChangeLines::RecordsSalvaged(const DBF4SALVAGE& found) {
  ++counts_.salvages;
  WriteLine(DBSalvageCountText(table_.c_str(), found));
}

void DBChangeLines::TrailingBytes(std::int64_t offset, const char* bytes, std::size_t n) {
  std::string line = byteRange(table_, offset, static_cast<std::int64_t>(n));
  // Three characters per byte, two digits and a blank, with no blank before the first byte.
  line.reserve(line.size() + 3 * n);
  for (std::size_t i = 0; i < n; ++i) {
    char hex[4];
    std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", static_cast<unsigned char>(bytes[i]));
    line += hex;
  }
  WriteLine(line);
}

void DBChangeLines::TrailingZeros(std::int64_t offset, std::int64_t n) {
  WriteLine(byteRange(table_, offset, n) + "all zero");
}

void DBChangeLines::MemoFileFound(const char* memoFile) {
  ++counts_.salvages;
  WriteLine(
      DBSalvageMemoText(table_.c_str(), DBAccountText(memoFile, std::strlen(memoFile)).c_str()));
}
