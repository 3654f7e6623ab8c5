#include "app/message_file.h"

#include <array>

namespace Corvel {
namespace {

constexpr std::array<std::string_view, kMessageCategories> kCategoryNames = {"MESSAGE", "CAPTION", "DATE"};

// Reads records field by field from the file's bytes.
class RecordReader {
 public:
  explicit RecordReader(std::string_view bytes) : s_(bytes) {}

  bool AtEnd() const { return pos_ >= s_.size(); }

  // Reads one record's fields (at most three kept). False when a quoted field ran into the end of
  // the file without its closing quote: the record is damaged.
  bool ReadRecord(std::array<std::string, 3>& fields) {
    for (auto& f : fields) f.clear();
    bool intact = true;
    for (std::size_t index = 0;; ++index) {
      std::string field;
      intact = ReadField(field) && intact;
      if (index < fields.size()) fields[index] = std::move(field);
      if (AtEnd()) return intact;
      if (s_[pos_] == ',') {
        ++pos_;
        continue;
      }
      SkipLineBreak();
      return intact;
    }
  }

 private:
  // The length of the line break at p, 0 when there is none.
  std::size_t LineBreakAt(std::size_t p) const {
    if (p < s_.size() && s_[p] == '\n') return 1;
    if (p + 1 < s_.size() && s_[p] == '\r' && s_[p + 1] == '\n') return 2;
    return 0;
  }
  void SkipLineBreak() { pos_ += LineBreakAt(pos_); }
  // A field ends before "," or a line break, or at the end of the file.
  bool FieldEndsAt(std::size_t p) const { return p >= s_.size() || s_[p] == ',' || LineBreakAt(p) != 0; }

  bool ReadField(std::string& field) {
    if (pos_ < s_.size() && s_[pos_] == '"') return ReadQuoted(field);
    const std::size_t start = pos_;
    while (!FieldEndsAt(pos_)) ++pos_;
    field.assign(s_.substr(start, pos_ - start));
    return true;
  }

  bool ReadQuoted(std::string& field) {
    ++pos_;  // the opening quote
    while (pos_ < s_.size()) {
      const char c = s_[pos_];
      if (c == '"' && FieldEndsAt(pos_ + 1)) {
        ++pos_;
        return true;
      }
      if (c == '"' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '"') {
        field += '"';
        pos_ += 2;
        continue;
      }
      field += c;
      ++pos_;
    }
    return false;
  }

  std::string_view s_;
  std::size_t pos_ = 0;
};

}  // namespace

int MessageCategory(std::string_view field) {
  for (std::size_t i = 0; i < kCategoryNames.size(); ++i) {
    const std::string_view name = kCategoryNames[i];
    if (field.size() != name.size()) continue;
    bool same = true;
    for (std::size_t k = 0; k < name.size() && same; ++k) {
      char c = field[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      same = c == name[k];
    }
    if (same) return static_cast<int>(i);
  }
  return -1;
}

std::string UnescapeMessageField(std::string field) {
  if (field.find('\\') == std::string::npos) return field;
  std::string out;
  out.reserve(field.size() + 8);
  for (std::size_t i = 0; i < field.size(); ++i) {
    const char c = field[i];
    const char next = i + 1 < field.size() ? field[i + 1] : '\0';
    if (c == '\\' && (next == 'n' || next == 'r' || next == '\\')) {
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : '\\';
      ++i;
    } else {
      out += c;
    }
  }
  // Line breaks (CR LF, LF CR, a lone CR or LF) become the console's line end, "\n". The last
  // character is not looked at: a line break there stays as it is.
  std::string normal;
  normal.reserve(out.size());
  std::size_t i = 0;
  for (; i + 1 < out.size(); ++i) {
    const char c = out[i];
    const char next = out[i + 1];
    if ((c == '\r' && next == '\n') || (c == '\n' && next == '\r')) {
      normal += '\n';
      ++i;
    } else if (c == '\r' || c == '\n') {
      normal += '\n';
    } else {
      normal += c;
    }
  }
  if (i < out.size()) normal += out[i];
  return normal;
}

std::vector<MessageRecord> ParseMessageFile(std::string_view contents) {
  std::vector<MessageRecord> records;
  RecordReader reader(contents);
  std::array<std::string, 3> fields;
  while (!reader.AtEnd()) {
    if (!reader.ReadRecord(fields)) break;  // only the end of the file cuts a quoted field off
    const int category = MessageCategory(UnescapeMessageField(fields[0]));
    if (category < 0) continue;
    records.push_back({category, UnescapeMessageField(std::move(fields[1])),
                       UnescapeMessageField(std::move(fields[2]))});
  }
  return records;
}

}  // namespace Corvel
