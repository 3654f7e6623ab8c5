// The message database file: translations of the "*" texts for one language.
//
// File "msgXXXX.txt" in the program's directory, XXXX the language identifier in four lower-case
// hexadecimal digits (msg0409.txt English, msg0407.txt German, msg0007.txt any German). A text file
// of records, one a line, three fields each, separated by ",":
//
//   category,key,translation
//   MESSAGE,Compacting table,Tabelle wird verdichtet
//   MESSAGE,"Invalid ""%s"", sorry","Ungültig: ""%s"""
//   CAPTION,Reindexing @Vorlane tables,"Line one\nline two"
//
// - category: MESSAGE, CAPTION or DATE in any case; a record of another category is skipped.
// - key: the text without its leading "*"; compared byte by byte, case-sensitively.
// - A line break ("\n" or "\r\n") ends a record; the last line needs none. Fields beyond the third
//   are ignored; missing fields are empty.
// - A field that begins with '"' is quoted: it ends at a '"' followed by "," or a line break (or the
//   end of the file); inside it '""' is one '"', and "," and line breaks are ordinary characters. A
//   quoted field that the end of the file cuts off spoils its record, which is skipped.
// - A field that holds a backslash is unescaped ("\n" line feed, "\r" carriage return, "\\"
//   backslash; any other backslash stays) and its line breaks are then made "\n", the console's line
//   end: scanning up to its last character, each CR LF or LF CR pair and each lone CR or LF becomes
//   one "\n". A field without a backslash is kept exactly as read.
// - When several records give the same category and key, the last one counts.
//
// Anything may be in the file: the parser never fails, it keeps what it can read.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace Corvel {

inline constexpr int kMessageCategories = 3;  // MESSAGE, CAPTION, DATE

struct MessageRecord {
  int category = 0;  // 0 MESSAGE, 1 CAPTION, 2 DATE
  std::string key;
  std::string text;
};

// The records of a message database file whose category is known, in file order.
std::vector<MessageRecord> ParseMessageFile(std::string_view contents);

// The category number of a category field, or -1 when it is none of the three.
int MessageCategory(std::string_view field);

// Unescapes a field and makes its line breaks CR LF (see the top of this file). Fields without a
// backslash come back unchanged.
std::string UnescapeMessageField(std::string field);

}  // namespace Corvel
