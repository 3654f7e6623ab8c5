// The user's language as a Windows language identifier, from the locale environment.
//
// A language identifier is 16 bits: the primary language in the low 10 bits and the sublanguage
// (usually the country) above them. The message databases are named after it (msg0409.txt), and a
// database for the primary language alone (msg0007.txt) serves every country of that language. A
// locale name is language[_TERRITORY][.codeset][@modifier]; the language picks the primary part and
// the territory the sublanguage. A territory we do not know keeps the language alone; a language we
// do not know, "C" and "POSIX" give US English, the program's own language.
#include <cstring>

#include "platform/platform.h"

namespace {

struct LanguageRow {
  const char* language;   // ISO 639 code
  std::uint16_t primary;  // the primary language identifier
};

constexpr LanguageRow kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C},
    {"he", 0x0D}, {"hu", 0x0E}, {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16},
    {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D},
    {"th", 0x1E}, {"tr", 0x1F}, {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24},
    {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27}, {"vi", 0x2A}, {"eu", 0x2D}, {"mk", 0x2F},
    {"af", 0x36}, {"hi", 0x39}, {"ga", 0x3C}, {"ms", 0x3E}, {"sr", 0x1A},
};

struct TerritoryRow {
  const char* language;
  const char* territory;
  std::uint16_t id;  // the full identifier
};

constexpr TerritoryRow kTerritories[] = {
    {"en", "US", 0x0409}, {"en", "GB", 0x0809}, {"en", "AU", 0x0C09}, {"en", "CA", 0x1009},
    {"en", "NZ", 0x1409}, {"en", "IE", 0x1809}, {"en", "ZA", 0x1C09}, {"en", "IN", 0x4009},
    {"de", "DE", 0x0407}, {"de", "CH", 0x0807}, {"de", "AT", 0x0C07}, {"de", "LU", 0x1007},
    {"de", "LI", 0x1407}, {"fr", "FR", 0x040C}, {"fr", "BE", 0x080C}, {"fr", "CA", 0x0C0C},
    {"fr", "CH", 0x100C}, {"fr", "LU", 0x140C}, {"it", "IT", 0x0410}, {"it", "CH", 0x0810},
    {"es", "ES", 0x0C0A}, {"es", "MX", 0x080A}, {"es", "AR", 0x2C0A}, {"es", "CO", 0x240A},
    {"es", "CL", 0x340A}, {"es", "US", 0x540A}, {"nl", "NL", 0x0413}, {"nl", "BE", 0x0813},
    {"pt", "BR", 0x0416}, {"pt", "PT", 0x0816}, {"sv", "SE", 0x041D}, {"sv", "FI", 0x081D},
    {"da", "DK", 0x0406}, {"fi", "FI", 0x040B}, {"nb", "NO", 0x0414}, {"no", "NO", 0x0414},
    {"nn", "NO", 0x0814}, {"pl", "PL", 0x0415}, {"cs", "CZ", 0x0405}, {"sk", "SK", 0x041B},
    {"hu", "HU", 0x040E}, {"ro", "RO", 0x0418}, {"ru", "RU", 0x0419}, {"uk", "UA", 0x0422},
    {"bg", "BG", 0x0402}, {"hr", "HR", 0x041A}, {"sl", "SI", 0x0424}, {"sr", "RS", 0x241A},
    {"el", "GR", 0x0408}, {"tr", "TR", 0x041F}, {"et", "EE", 0x0425}, {"lv", "LV", 0x0426},
    {"lt", "LT", 0x0427}, {"is", "IS", 0x040F}, {"ga", "IE", 0x083C}, {"ca", "ES", 0x0403},
    {"eu", "ES", 0x042D}, {"he", "IL", 0x040D}, {"ar", "SA", 0x0401}, {"ar", "EG", 0x0C01},
    {"ja", "JP", 0x0411}, {"ko", "KR", 0x0412}, {"zh", "TW", 0x0404}, {"zh", "CN", 0x0804},
    {"zh", "HK", 0x0C04}, {"zh", "SG", 0x1004}, {"th", "TH", 0x041E}, {"vi", "VN", 0x042A},
    {"id", "ID", 0x0421}, {"ms", "MY", 0x043E}, {"hi", "IN", 0x0439}, {"af", "ZA", 0x0436},
    {"mk", "MK", 0x042F}, {"sq", "AL", 0x041C}, {"be", "BY", 0x0423},
};

constexpr std::uint16_t kUsEnglish = 0x0409;

// Copies s[from, to) into out (of kPartSize bytes) with the case given. false when it does not fit:
// no known language or territory code is that long.
constexpr std::size_t kPartSize = 8;
bool copy_part(const char* s, std::size_t from, std::size_t to, bool upper, char* out) {
  if (to - from >= kPartSize) return false;
  for (std::size_t i = from; i < to; ++i) {
    char c = s[i];
    if (upper && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    out[i - from] = c;
  }
  out[to - from] = '\0';
  return true;
}

}  // namespace

std::uint16_t plat_language_id(const char* locale_name) {
  if (locale_name == nullptr) return kUsEnglish;
  const std::size_t name_end = std::strcspn(locale_name, ".@");
  const std::size_t sep = std::strcspn(locale_name, "_-");
  const std::size_t language_end = sep < name_end ? sep : name_end;
  char language[kPartSize];
  char territory[kPartSize] = "";
  if (!copy_part(locale_name, 0, language_end, false, language)) return kUsEnglish;
  if (language_end < name_end &&
      !copy_part(locale_name, language_end + 1, name_end, true, territory))
    territory[0] = '\0';
  for (const TerritoryRow& row : kTerritories) {
    if (std::strcmp(language, row.language) == 0 && std::strcmp(territory, row.territory) == 0)
      return row.id;
  }
  for (const LanguageRow& row : kLanguages) {
    if (std::strcmp(language, row.language) == 0) return row.primary;
  }
  return kUsEnglish;  // "C", "POSIX", empty, or a language without a message database here
}

std::uint16_t plat_user_language() {
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = plat_getenv(var);
    if (value != nullptr && value[0] != '\0') return plat_language_id(value);
  }
  return kUsEnglish;
}
