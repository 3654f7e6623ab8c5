// The message database of a session: translations of the "*" texts for the user's language (file
// format in message_file.h), and the session's MapText, Initialise and text level.
//
// Which file: the one for the requested language identifier, else for its primary language (the low
// ten bits: 0x0C07 -> 0x0007), else for that language in its main country (0x0407), else
// msg0000.txt, else the English msg0409.txt; each in every directory asked, in order, before the
// next language is tried. When none opens, the fallback texts (the built-in English ones in the
// tool's session) are used instead; without those, "Unable to open Keldrane default message
// database." is written and every "*" text is shown as it stands. A key that the loaded file lacks
// is looked up in the fallback texts too, so that no language ever shows a key that English has.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/message_file.h"
#include "app/session.h"

class MapTextImplementation : public virtual Corvel::Session {
 public:
  static constexpr std::uint16_t kNoLanguage = 0xFFFF;  // language in use when no file was loaded
  static constexpr std::uint16_t kEnglish = 0x0409;  // the language every other one falls back to
  // The category field's words, by category number.
  static constexpr std::array<const char*, Corvel::kMessageCategories> kCategoryNames = {"MESSAGE", "CAPTION",
                                                                                         "DATE"};

  using Table = std::unordered_map<std::string, std::string>;

  explicit MapTextImplementation(std::uint16_t requestedLanguage);

  // Loads the message database from `directory` (no trailing "/"; empty for the root). Writes the
  // failure line through this session's WriteMessage, so call it once the session is complete.
  void LoadMessageDatabase(const std::string& directory);
  // The same, looking in each directory in turn for each language (see the top of this file).
  void LoadMessageDatabase(const std::vector<std::string>& directories);
  // Texts in the message database format for keys that the loaded file lacks, and in place of a
  // file when none is found (their language is then kEnglish). Set before loading.
  void SetFallbackTexts(std::string_view contents);

  std::string MapText(const char* text, int category) override;
  // The first call marks the session initialised, raises the text level and calls LoadTexts with it.
  void Initialise() override;

  std::uint16_t GetLanguageInUse() const { return languageInUse_; }
  std::uint16_t GetRequestedLanguage() const { return requestedLanguage_; }
  bool IsInitialised() const { return initialised_ != 0; }
  std::int32_t GetTextLevel() const { return textLevel_; }
  // The translations loaded for a category (for tests and diagnostics).
  const Table& GetMessageTable(int category) const { return messageTables_[static_cast<std::size_t>(category)]; }

  // The file name of a language's message database in `directory`.
  static std::string MessageFileName(const std::string& directory, std::uint16_t language);

 private:
  // Replaces the message tables with the records of `contents`.
  void StoreRecords(std::string_view contents);

  std::array<Table, Corvel::kMessageCategories> overrideTables_;
  std::array<Table, Corvel::kMessageCategories> messageTables_;
  std::array<Table, Corvel::kMessageCategories> fallbackTables_;
  bool hasFallback_ = false;
  std::uint16_t languageInUse_ = kNoLanguage;
  std::uint16_t requestedLanguage_;
  Corvel::Session* session_;
  std::uint8_t initialised_ = 0;
  std::int32_t textLevel_ = 0;
};
