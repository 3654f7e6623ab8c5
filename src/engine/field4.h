// Field values in the record buffer of a handle, by type.
//
// Stored forms (width = the field length):
//   C        text, blank-padded                          blank: blanks
//   N, F     number as right-aligned text, field decimals blank: blanks
//   D        "CCYYMMDD" (date4.h)                        blank: 8 blanks
//   L        one character                               blank: a blank
//   M, G     memo block number: 10 digits, or 4 bytes LE blank: blanks, or zero bytes (extended layout)
//   B        8-byte IEEE double, little-endian            blank: zero bytes
//   I        4-byte signed integer, little-endian         blank: zero bytes
//   Y        8-byte signed integer LE, value x 10000      blank: zero bytes
//   T        date-time, 8 bytes (no numeric access here)  blank: zero bytes
// A field whose binary kind is non-zero (extended layout) is blanked with zero bytes.
//
// Every write checks first: nothing happens while the context's errorCode is negative; with the
// context's requireRecordLock on, writing a positive current record that the handle has not locked
// raises -50 and writes nothing. Writes set the handle's record-changed flag and clear the field's
// null bit. A null field raises -935; a numeric operation on a type without numbers raises -930
// ("field function not supported for given field type") and writes nothing.
#pragma once

#include <cstdint>

#include "engine/conv4.h"

struct FIELDREF4;

// Normalised type: the stored letter, except C with a binary kind -> 'Z', F -> 'N', M with binary
// kind 1 -> 'X'. -935 for a null field.
int f4type(FIELDREF4* field);
unsigned f4len(FIELDREF4* field);
unsigned f4decimals(FIELDREF4* field);
int f4number(FIELDREF4* field);          // 1-based position in the handle; -935 for null
char* f4ptr(FIELDREF4* field);           // the field's bytes in the record buffer (reading)
char* f4assignPtr(FIELDREF4* field);     // the same for writing: clears the null bit, marks changed
int f4null(FIELDREF4* field);            // 1 when the field's null bit is set

void f4blank(FIELDREF4* field);
// Copies min(n, width) bytes; when n is at most the width the field is blanked first.
void f4assignN(FIELDREF4* field, const char* bytes, unsigned n);
void f4assign(FIELDREF4* field, const char* text);
void f4assignLong(FIELDREF4* field, long value);
void f4assignInt(FIELDREF4* field, int value);
void f4assignDouble(FIELDREF4* field, double value);
long f4long(FIELDREF4* field);           // -1 with -930 for types without numbers
double f4double(FIELDREF4* field);       // the field as a number (0 for types without numbers)
// Currency (type Y only). f4assignCurrency: 0, or -1 for text that does not fit (field unchanged).
[[nodiscard]] int f4assignCurrency(FIELDREF4* field, const char* text);
// The integer part as text in the context's work buffer, valid until the next call; null on error.
const char* f4currency(FIELDREF4* field);
// Sets or clears the null bit of a nullable field (extended layout); marks the record changed.
void f4assignNull(FIELDREF4* field);
