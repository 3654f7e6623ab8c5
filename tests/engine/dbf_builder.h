// Builds data files byte by byte for tests, so that each test shows the one fault it is about:
//   std::string bytes = DbfBuilder().field("NAME", 'C', 20).records(3).bytes();
//   poke_le32(bytes, kDbfRecordCountOff, 7);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dbf_format.h"

namespace dbftest {

// Writes the value little-endian into existing bytes; the string must already reach off + 1, since
// indexing does not grow it.
inline void poke_le16(std::string& b, std::size_t off, std::uint16_t v) {
  b[off] = static_cast<char>(v & 0xFF);
  b[off + 1] = static_cast<char>(v >> 8);
}
inline void poke_le32(std::string& b, std::size_t off, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[off + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// Each setter returns *this so that calls chain, and bytes() then lays out the header,
// descriptors, terminator, records and end-of-file marker in file order.
class DbfBuilder {
 public:
  struct Field {
    std::string name;
    char type;
    int len;
    int dec;
    std::uint8_t flags;
  };

  DbfBuilder& version(std::uint8_t v) { version_ = v; return *this; }
  DbfBuilder& flags(std::uint8_t f) { flags_ = f; return *this; }
  DbfBuilder& codePage(std::uint8_t c) { code_page_ = c; return *this; }
  DbfBuilder& field(std::string name, char type, int len, int dec = 0, std::uint8_t flags = 0) {
    fields_.push_back({std::move(name), type, len, dec, flags});
    return *this;
  }
  DbfBuilder& records(int n) { records_ = n; return *this; }
  DbfBuilder& eof(bool with) { eof_ = with; return *this; }

  // The width is one byte for the deletion flag plus each field's length; for example, C10 and N3
  // give 14.
  int recordWidth() const {
    int w = 1;
    for (const Field& f : fields_) w += f.len;
    return w;
  }
  // The header length is the fixed header, one descriptor per field and the terminator byte; the
  // extended version adds a reserved block after them.
  int headerLength() const {
    const int base = static_cast<int>(kDbfHeaderSize + kDbfFieldDescSize * fields_.size() + 1);
    return version_ == kDbfVersionExtended ? base + static_cast<int>(kDbfExtendedReservedSize) : base;
  }

  // Records are filled with the deletion flag ' ' and, per field, the letter 'a' + record index.
  std::string bytes() const {
    // The buffer is zero-filled, so every header byte not set below is 0.
    std::string b(static_cast<std::size_t>(headerLength()), '\0');
    b[kDbfVersionOff] = static_cast<char>(version_);
    // Fixed date bytes keep the output identical from run to run.
    b[kDbfDateOff] = 26;
    b[kDbfDateOff + 1] = 12;
    b[kDbfDateOff + 2] = 16;
    poke_le32(b, kDbfRecordCountOff, static_cast<std::uint32_t>(records_));
    poke_le16(b, kDbfHeaderLenOff, static_cast<std::uint16_t>(headerLength()));
    poke_le16(b, kDbfRecordLenOff, static_cast<std::uint16_t>(recordWidth()));
    b[kDbfTableFlagsOff] = static_cast<char>(flags_);
    b[kDbfCodePageOff] = static_cast<char>(code_page_);
    std::size_t off = kDbfHeaderSize;
    // Field offsets start at 1, because byte 0 of each record holds the deletion flag.
    int rec_off = 1;
    for (const Field& f : fields_) {
      // Names longer than kDbfFieldNameSize are cut, and shorter ones stay zero-padded.
      for (std::size_t i = 0; i < f.name.size() && i < kDbfFieldNameSize; ++i) b[off + i] = f.name[i];
      b[off + kDbfFieldTypeOff] = f.type;
      poke_le32(b, off + kDbfFieldOffsetOff, static_cast<std::uint32_t>(rec_off));
      // C and W lengths are written as 16 bits starting at the length byte, and dec is not
      // written; other types get one byte for length and one for decimals.
      if (f.type == 'C' || f.type == 'W') {
        poke_le16(b, off + kDbfFieldLenOff, static_cast<std::uint16_t>(f.len));
      } else {
        b[off + kDbfFieldLenOff] = static_cast<char>(f.len);
        b[off + kDbfFieldDecOff] = static_cast<char>(f.dec);
      }
      b[off + kDbfFieldFlagsOff] = static_cast<char>(f.flags);
      rec_off += f.len;
      off += kDbfFieldDescSize;
    }
    b[off] = static_cast<char>(kDbfDescriptorEnd);
    for (int r = 0; r < records_; ++r) {
      // Record r is filled with 'a' + r, wrapping after 26, so records can be told apart; for
      // example, record 2 reads " ccc…".
      std::string rec(static_cast<std::size_t>(recordWidth()), static_cast<char>('a' + r % 26));
      rec[0] = ' ';
      b += rec;
    }
    // eof(false) leaves the file ending right after its last record.
    if (eof_) b += static_cast<char>(kDbfEofMarker);
    return b;
  }

 private:
  std::uint8_t version_ = kDbfVersionPlain;
  std::uint8_t flags_ = 0;
  std::uint8_t code_page_ = 0;
  std::vector<Field> fields_;
  int records_ = 0;
  bool eof_ = true;
};

}  // namespace dbftest
