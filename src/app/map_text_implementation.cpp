/*
 * Loads a session's message database and answers MapText from three tables per category, consulted
 * as override, loaded file, then fallback. LoadMessageDatabase takes the first language file that
 * opens. ReadWholeFile reads that file, and StoreRecords replaces the loaded tables with its
 * parsed records. SetFallbackTexts fills the fallback tables; a failed load falls back to English
 * only when they were set before it.
 */
#include "app/map_text_implementation.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "platform/platform.h"

namespace {

// The whole file, or false when it cannot be opened. A read that fails part way keeps what it read.
bool ReadWholeFile(const std::string& path, std::string& contents) {
  PlatFile* file = nullptr;
  // A file that cannot be opened sends the caller on to the next directory or language.
  if (plat_open(path.c_str(), PlatAccess::read, PlatShare::read_write, &file) != PlatErr::none) return false;
  contents.clear();
  std::vector<char> buffer(64 * 1024);
  std::uint64_t pos = 0;
  for (;;) {
    std::size_t got = 0;
    const PlatErr err = plat_read_at(file, pos, buffer.data(), buffer.size(), &got);
    contents.append(buffer.data(), got);
    pos += got;
    // A short read marks the end of the file. A failed read stops with what was read so far, and
    // the file still counts as loaded, as does an empty one.
    if (err != PlatErr::none || got < buffer.size()) break;
  }
  (void)plat_close(file);  // read-only: nothing to lose when the close fails
  return true;
}

}  // namespace

MapTextImplementation::MapTextImplementation(std::uint16_t requestedLanguage)
    : requestedLanguage_(requestedLanguage), session_(this) {}

std::string MapTextImplementation::MessageFileName(const std::string& directory, std::uint16_t language) {
  char name[16];
  // For example 0x0C07 gives "msg0c07.txt"; sixteen bytes hold the longest name, "msgffff.txt",
  // and its terminator.
  std::snprintf(name, sizeof name, "msg%04x.txt", static_cast<unsigned>(language));
  return directory + "/" + name;
}

void MapTextImplementation::LoadMessageDatabase(const std::string& directory) {
  LoadMessageDatabase(std::vector<std::string>{directory});
}

void MapTextImplementation::LoadMessageDatabase(const std::vector<std::string>& directories) {
  // The language asked for; the language alone; the language in its main country (sublanguage 1:
  // German of Germany for Austrian German); the neutral file; English.
  const auto primary = static_cast<std::uint16_t>(requestedLanguage_ & 0x3FF);
  const std::uint16_t candidates[] = {requestedLanguage_, primary,
                                      static_cast<std::uint16_t>(0x400 | primary), 0, kEnglish};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    const std::uint16_t language = candidates[i];
    // Skips a language already tried: for 0x0409 the list is 0x0409, 0x0009, 0x0409, 0, 0x0409, so
    // only three distinct files are looked for.
    const bool tried = std::find(candidates, candidates + i, language) != candidates + i;
    if (tried) continue;
    for (const std::string& directory : directories) {
      std::string contents;
      if (!ReadWholeFile(MessageFileName(directory, language), contents)) continue;
      // The first file that opens wins even when it holds no records; keys it lacks then come from
      // the fallback tables.
      languageInUse_ = language;
      StoreRecords(contents);
      return;
    }
  }
  // No file opened: tables from an earlier load are dropped, so MapText no longer answers from
  // them.
  for (auto& table : messageTables_) table.clear();
  if (hasFallback_) {
    languageInUse_ = kEnglish;
    return;
  }
  languageInUse_ = kNoLanguage;
  session_->WriteMessage("Unable to open Keldrane default message database.\n", nullptr);
}

void MapTextImplementation::SetFallbackTexts(std::string_view contents) {
  for (auto& table : fallbackTables_) table.clear();
  for (auto& record : Corvel::ParseMessageFile(contents)) {
    fallbackTables_[static_cast<std::size_t>(record.category)][std::move(record.key)] =
        std::move(record.text);
  }
  hasFallback_ = true;
}

void MapTextImplementation::StoreRecords(std::string_view contents) {
  for (auto& table : messageTables_) table.clear();
  for (auto& record : Corvel::ParseMessageFile(contents)) {
    messageTables_[static_cast<std::size_t>(record.category)][std::move(record.key)] = std::move(record.text);
  }
}

std::string MapTextImplementation::MapText(const char* text, int category) {
  if (text == nullptr) return {};
  if (text[0] != '*') return text;
  // A leading "**" escapes the star: "**Note" is shown as "*Note" without a lookup.
  if (text[1] == '*') return text + 1;
  if (category < 0 || category >= Corvel::kMessageCategories) return text;
  const std::string key(text + 1);
  const auto c = static_cast<std::size_t>(category);
  for (const Table* table : {&overrideTables_[c], &messageTables_[c], &fallbackTables_[c]}) {
    const auto it = table->find(key);
    if (it != table->end()) return it->second;
  }
  // Not translated anywhere: the text comes back with its "*".
  return text;
}

void MapTextImplementation::Initialise() {
  // Later calls do nothing, so the text level rises only once.
  if (initialised_ != 0) return;
  initialised_ = 1;
  ++textLevel_;
  LoadTexts(textLevel_);
}
