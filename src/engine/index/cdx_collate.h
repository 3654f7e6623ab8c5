// The GENERAL collation of C keys: a primary weight per byte (letters of either case weigh the same,
// accented letters weigh as their base letter), a secondary weight that tells accents apart, and four
// letters that expand to two (OE, AE, TH, SS). A stored key is twice the value's length: the primary
// weights first, then the secondary weights, then zero bytes.
#pragma once

#include <cstdint>

namespace cdx {

inline constexpr std::uint8_t kWeightExpands = 0xFF;  // primary: the byte expands to two letters
inline constexpr std::uint8_t kNoSecondary = 0xFF;    // secondary: the byte has no accent weight
inline constexpr std::uint8_t kBlankWeight = 0x11;    // primary weight of a blank

extern const std::uint8_t kGeneralPrimary[256];
extern const std::uint8_t kGeneralSecondary[256];
extern const char kGeneralExpansions[9];  // "OEAETHSS": expansion k is letters 2k, 2k+1
extern const std::uint8_t kOemTranslate[128];  // code page 1: bytes 0x80..0xFF

// Translation table for a data file's code-page byte: null for code pages 0 and 3 (bytes as they
// are), kOemTranslate for 1; sets *supported to false for any other code page.
const std::uint8_t* general_translation(int code_page, bool* supported);

// Key of a value of len bytes into n bytes at out. When 2 * len < n the result is a partial key of
// primary weights only (a search value shorter than half the key), else a full key padded with zero
// bytes to n. Returns the number of bytes written.
int general_key(const std::uint8_t* translate, const std::uint8_t* value, int len, std::uint8_t* out,
                int n);

}  // namespace cdx
