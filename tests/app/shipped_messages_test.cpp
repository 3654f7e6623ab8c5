// The message databases that ship with the program: every text of this layer is translated, and no
// translation asks for other arguments than its key.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "app/cmd_session.h"
#include "app/error_format.h"
#include "app/error_status_table.h"
#include "app/message_file.h"
#include "app/printf_format.h"
#include "support/test_support.h"

namespace {

using Catalogue = std::map<std::pair<int, std::string>, std::string>;

// Builds a map from (category, key) to text for one file under messages/ in the source tree; a key
// that appears twice keeps the text of its last row, so duplicates are not caught here.
Catalogue Load(const char* name) {
  const std::string contents = testsupport::read_file(testsupport::source_dir() + "/messages/" + name);
  Catalogue c;
  for (auto& r : Corvel::ParseMessageFile(contents)) c[{r.category, r.key}] = r.text;
  return c;
}

TEST(ShippedMessages, EnglishAndGermanHaveTheSameKeysAndArguments) {
  const Catalogue english = Load("msg0409.txt");
  const Catalogue german = Load("msg0407.txt");
  // The lower bound keeps an empty or cut-short file from passing the comparisons below trivially.
  ASSERT_GT(english.size(), 160u);
  std::set<std::pair<int, std::string>> english_keys, german_keys;
  for (const auto& [key, text] : english) english_keys.insert(key);
  for (const auto& [key, text] : german) german_keys.insert(key);
  EXPECT_EQ(english_keys, german_keys);
  for (const Catalogue* c : {&english, &german}) {
    for (const auto& [key, text] : *c) {
      // The key is itself the English source text, so comparing its printf signature with the
      // translation's catches a translation that would consume different arguments.
      EXPECT_EQ(Corvel::PrintfSignature(key.second), Corvel::PrintfSignature(text)) << key.second;
      EXPECT_TRUE(Corvel::InsertsCompatible(key.second, text)) << key.second;
      // Both files are checked, so an empty text or one still starting with '*' fails in either
      // language.
      EXPECT_FALSE(text.empty() || text[0] == '*') << key.second;
    }
  }
}

TEST(ShippedMessages, EveryTextOfThisLayerIsTranslated) {
  std::set<std::string> keys = {"Press 'Enter' to continue.", "is not a valid response."};
  // AnswerKey and the status-table texts each carry a leading character that the catalogue key
  // omits, hence the pointer step past it with + 1.
  for (int i = 0; i < 4; ++i) keys.insert(Corvel::AnswerKey(i) + 1);
  for (const auto& row : ErrorStatusTable()) keys.insert(row.text + 1);
  // Day and month names are keyed with a leading "=", and each month also gets an abbreviated key
  // of its first three letters and a dot, e.g. "=Jan.".
  for (const char* day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"}) {
    keys.insert(std::string("=") + day);
  }
  for (const char* month : {"January", "February", "March", "April", "May", "June", "July", "August",
                            "September", "October", "November", "December"}) {
    keys.insert(std::string("=") + month);
    keys.insert(std::string("=") + std::string(month).substr(0, 3) + ".");
  }
  for (const char* name : {"msg0409.txt", "msg0407.txt"}) {
    const Catalogue c = Load(name);
    for (const auto& key : keys) EXPECT_EQ(1u, c.count({Corvel::MESSAGE, key})) << name << ": " << key;
  }
  const Catalogue english = Load("msg0409.txt");
  EXPECT_EQ("Opening File", english.at({Corvel::MESSAGE, "Opening File"}));
  // The abbreviated key for May translates to the bare name, without the dot its key carries.
  EXPECT_EQ("May", english.at({Corvel::MESSAGE, "=May."}));
  EXPECT_EQ("Reindexing @Vorlane tables", english.at({Corvel::CAPTION, "Reindexing @Vorlane tables"}));
}

}  // namespace
