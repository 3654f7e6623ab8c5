// Name lookup in the function table (the table itself is constant data in expr4table.h).
#include "engine/expr/expr4table.h"

namespace {
char upper_ascii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr int kLookupChars = 8;  // names are at most 8 characters (".FALSE.", "RECCOUNT")
}  // namespace

int e4lookup(const char* text, int len, int first, int last) {
  char key[kLookupChars + 1] = {};
  int have = 0;
  while (have < kLookupChars && text[have] != '\0') {
    key[have] = upper_ascii(text[have]);
    ++have;
  }
  if (len > have) return -1;  // an exact-length name longer than what we may compare never matches
  for (int row = first; row <= last && expr4functions[row].code != kE4End; ++row) {
    const EXPR4FUNCTION& f = expr4functions[row];
    if (f.name == nullptr || f.name[0] != key[0]) continue;
    if (len != -1 && f.nameLen != len) continue;
    if (f.nameLen > have) continue;
    bool same = true;
    for (int i = 0; i < f.nameLen && same; ++i) same = f.name[i] == key[i];
    if (same) return row;
  }
  return -1;
}
