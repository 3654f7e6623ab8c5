// Fields of a handle by number and by name; finding open data files and handles.
#include <cstring>

#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/util4.h"

namespace {

// Upper-cases ASCII letters only; every other byte, including non-ASCII, passes through unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool equalNoCase(const char* a, const char* b) {
  for (; *a != 0 && *b != 0; ++a, ++b)
    if (upper(*a) != upper(*b)) return false;
  // Equal only when both strings end at the same point, so a name is never matched by a longer
  // name that starts with it.
  return *a == *b;
}

}  // namespace

// A trailing null-flags field is left out of the count, so five descriptors ending in one give 4.
short d4numFields(TABLE4* data) {
  const TABLEFILE4* d = data->dataFile;
  int n = d->nFields;
  if (n > 0 && data->fields[n - 1].type == kDbfNullFlagsType) --n;
  return static_cast<short>(n);
}

// Accepts j up to nFields, so the null-flags field that d4numFields hides is still reachable here.
FIELDREF4* d4fieldJ(TABLE4* data, int j) {
  if (data == nullptr || j < 1 || j > data->dataFile->nFields) {
    (void)error4raise(data ? data->context : nullptr, kErrParm, loc4::d4fieldJ);
    return nullptr;
  }
  return &data->fields[j - 1];
}

int d4fieldNumber(TABLE4* data, const char* name) {
  if (data == nullptr || name == nullptr) return error4raise(data ? data->context : nullptr, kErrParmNull, loc4::d4fieldNumber);
  // Field names are at most 10 characters; trailing blanks of the name asked for do not count.
  char wanted[kDbfFieldNameSize + 1] = {};
  u4ncpy(wanted, name, sizeof wanted);
  // Strips trailing blanks so that "NAME  " finds NAME; the match is case-insensitive and the
  // result is 1-based.
  for (int i = static_cast<int>(std::strlen(wanted)) - 1; i >= 0 && wanted[i] == ' '; --i) wanted[i] = 0;
  for (int j = 0; j < data->dataFile->nFields; ++j)
    if (equalNoCase(data->fields[j].name, wanted)) return j + 1;
  // A missing name always returns kErrFieldName, but it is raised only when the context asks for
  // field-name errors.
  if (data->context->reportFieldNameErrors)
    return error4raiseText(data->context, kErrFieldName, loc4::d4fieldNumber, name);
  return kErrFieldName;
}

FIELDREF4* d4field(TABLE4* data, const char* name) {
  const int j = d4fieldNumber(data, name);
  // A zero or negative result from d4fieldNumber, whether an error or not found, becomes nullptr.
  return j > 0 ? &data->fields[j - 1] : nullptr;
}

TABLEFILE4* dfile4find(CODE4* c4, const char* fullName) {
  for (auto* d = static_cast<TABLEFILE4*>(l4first(&c4->dataFileList)); d != nullptr;
       d = static_cast<TABLEFILE4*>(l4next(&c4->dataFileList, d)))
    if (d->file.name != nullptr && std::strcmp(d->file.name, fullName) == 0) return d;
  return nullptr;
}

TABLE4* code4data(CODE4* c4, const char* name, int matchFullName) {
  if (c4 == nullptr || name == nullptr) return nullptr;
  char wanted[kTable4AliasSize + 1];
  u4ncpy(wanted, name, sizeof wanted);
  // Upper-casing the query lets it match aliases as stored; handles without a data file are
  // skipped.
  for (char* p = wanted; *p != 0; ++p) *p = upper(*p);
  for (auto* data = static_cast<TABLE4*>(l4first(&c4->dataList)); data != nullptr;
       data = static_cast<TABLE4*>(l4next(&c4->dataList, data))) {
    if (data->dataFile == nullptr) continue;
    if (std::strcmp(data->alias, wanted) == 0) return data;
    if (matchFullName && data->dataFile->file.name != nullptr && std::strcmp(data->dataFile->file.name, wanted) == 0)
      return data;
  }
  return nullptr;
}
