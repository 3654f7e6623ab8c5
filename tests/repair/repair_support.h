// Helpers of the repair tests: sample databases, running the tool, reading tables back the way the
// repair must leave them, and snapshots of a database directory.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "db/date_repair.h"
#include "engine/engine.h"
#include "support/test_support.h"

namespace repairtest {

// A table as the repair must leave it: its live records in order, each as its field values with
// dates repaired and memo texts in place of memo references (an unreadable memo reads as empty).
struct TableImage {
  bool opened = false;
  long count = 0;                  // records in the file, deleted ones included
  std::vector<std::string> live;   // records not marked deleted, in order
  long deleted = 0;
  long unrepairedDates = 0;        // date fields that the repair would still change
  std::vector<std::pair<long, std::string>> unreadable;  // (record number, field) of live records
};

inline void quietHook(CODE4* c4, int, int, const char*, const char*, const char*) { c4->errorCode = 0; }

// Reads a table with an engine context of its own (read-only, shared, without its index); `salvage`:
// as the compaction reads it (d4openSalvage), a damaged table included.
inline TableImage readTable(const std::string& path, bool salvage = false) {
  TableImage image;
  CODE4 c4;
  if (code4init(&c4) != 0) return image;
  c4.errorHook = &quietHook;
  c4.readOnly = 1;
  c4.autoOpen = 0;
  c4.shareMode = 0;
  TABLE4* data = salvage ? d4openSalvage(&c4, path.c_str()) : d4open(&c4, path.c_str());
  if (data != nullptr) {
    image.opened = true;
    image.count = d4recCount(data);
    for (int rc = d4top(data); rc == 0; rc = d4skip(data, 1)) {
      if (data->record[0] != ' ') {
        ++image.deleted;
        continue;
      }
      std::string record;
      for (int j = 1; j <= d4numFields(data); ++j) {
        FIELDREF4* f = d4fieldJ(data, j);
        if (f4type(f) == 'M') {
          if (f4memoRead(f) < 0) {
            image.unreadable.emplace_back(d4recNo(data), f->name);
          } else {
            record.append(f4memoPtr(f), f4memoLen(f));
          }
        } else if (f4type(f) == 'D') {
          std::string date(f4ptr(f), 8);
          const std::string stored = date;
          DBRepairDate(date.data());
          if (date != stored) ++image.unrepairedDates;
          record += date;
        } else {
          record.append(f4ptr(f), f->len);
        }
        record += '|';
      }
      image.live.push_back(std::move(record));
    }
    (void)d4close(data);
  }
  (void)code4shutdown(&c4);
  return image;
}

// The database directory's files by lower-case name (names on disk may be upper case).
inline std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    files[name] = testsupport::read_file(entry.path().string());
  }
  return files;
}

// The path of a file of the directory, found without regard to case ("" when there is none).
inline std::string findFile(const std::string& dir, const std::string& lowerName) {
  for (const auto& entry : std::filesystem::directory_iterator(dir)) {
    std::string name = entry.path().filename().string();
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    if (name == lowerName) return entry.path().string();
  }
  return "";
}

inline std::string tool(const char* name) { return testsupport::binary_dir() + "/" + name; }

// Writes <parent>/@Vorlane with the sample generator.
inline void makeSample(const std::string& parent, std::vector<std::string> options) {
  std::vector<std::string> argv = {tool("mkvorlane")};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.push_back(parent);
  const testsupport::ProcessResult r = testsupport::run_process(argv);
  ASSERT_EQ(0, r.exit_code) << r.err;
}

// Runs the repair tool in `parent`, answering the final pause.
inline testsupport::ProcessResult runTool(const std::string& parent) {
  return testsupport::run_process({tool("keldrane-reindex")}, "\n", parent, {"LANG=C"});
}

// The console lines of a run: what stays on screen once every bar is overwritten (the text after the
// last carriage return of each line; a CR LF ends a line), without blank lines.
inline std::vector<std::string> screenLines(const std::string& err) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= err.size()) {
    std::size_t end = err.find('\n', start);
    if (end == std::string::npos) end = err.size();
    std::string line = err.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a line ended by CR LF
    const std::size_t cr = line.rfind('\r');
    if (cr != std::string::npos) line = line.substr(cr + 1);
    if (line.find_first_not_of(' ') != std::string::npos) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// Record 1's STATE of indexing.dbf; -1000 when the table cannot be read.
inline long readState(const std::string& dbDir) {
  const std::string path = findFile(dbDir, "indexing.dbf");
  if (path.empty()) return -1000;
  CODE4 c4;
  if (code4init(&c4) != 0) return -1000;
  c4.errorHook = &quietHook;
  c4.readOnly = 1;
  c4.autoOpen = 0;
  long state = -1000;
  if (TABLE4* data = d4open(&c4, path.c_str())) {
    if (d4go(data, 1) == 0) state = f4long(d4fieldJ(data, 1));
    (void)d4close(data);
  }
  (void)code4shutdown(&c4);
  return state;
}

// Writes indexing.dbf byte by byte: one field (name, type, length), and one record per text given.
inline void writeIndexing(const std::string& dbDir, const std::vector<std::string>& records,
                          const char* field = "STATE", char type = 'N', int length = 10) {
  std::string h(65, '\0');
  h[0] = 0x03;
  h[1] = 26;
  h[2] = 12;
  h[3] = 16;
  const auto n = static_cast<std::uint32_t>(records.size());
  for (int i = 0; i < 4; ++i) h[4 + i] = static_cast<char>((n >> (8 * i)) & 0xFF);
  h[8] = 65;
  h[10] = static_cast<char>(length + 1);
  std::memcpy(&h[32], field, std::strlen(field));
  h[43] = type;
  h[44] = 1;
  h[48] = static_cast<char>(length);
  h[64] = 0x0D;
  for (const std::string& r : records) {
    std::string text = r.substr(0, static_cast<std::size_t>(length));
    h += ' ' + std::string(static_cast<std::size_t>(length) - text.size(), ' ') + text;
  }
  h += '\x1A';
  testsupport::write_file(dbDir + "/indexing.dbf", h);
}

}  // namespace repairtest
