#include "db/date_repair.h"

#include <cstring>

namespace {

constexpr int kDateWidth = 8;

// Removes n characters at position at; the characters behind move left and blanks fill the end.
void removeAt(char* d, int at, int n) {
  std::memmove(d + at, d + at + n, static_cast<std::size_t>(kDateWidth - at - n));
  std::memset(d + kDateWidth - n, ' ', static_cast<std::size_t>(n));
}

// Puts the two characters of a century in front; the last two characters are dropped.
void putCentury(char* d, const char* century) {
  std::memmove(d + 2, d, kDateWidth - 2);
  d[0] = century[0];
  d[1] = century[1];
}

}  // namespace

void DBRepairDate(char* d) {
  if (std::memcmp(d, "19000000", kDateWidth) == 0) {
    std::memcpy(d, "00000000", kDateWidth);
    return;
  }
  if (std::memcmp(d, "00000000", kDateWidth) == 0) return;
  if (d[2] == '0' && d[3] == '0') {
    if (d[0] != '9' && d[0] != '0') return;
    const char* century = d[0] == '9' ? "19" : "20";
    removeAt(d, 2, 2);
    putCentury(d, century);
    return;
  }
  if (d[0] != '0') return;
  if (d[1] == '9' && d[3] == '0') {
    removeAt(d, 3, 1);
    removeAt(d, 0, 1);
    putCentury(d, "19");
  } else if (d[1] == '0' && d[2] == '9') {
    removeAt(d, 0, 2);
    putCentury(d, "19");
  }
}
