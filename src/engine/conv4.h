// Number and text conversions shared by field access, expressions and index keys. Numbers are stored
// in .dbf records as right-aligned decimal text of a fixed width; these functions produce and read that
// text. None of them needs a context: they never raise errors, they report through their results.
#pragma once

#include <cstdint>

// Writes `value` as right-aligned decimal text into exactly |width| characters of `buffer` (no NUL).
// A positive width pads with blanks, a negative width with zeros. A value that does not fit (for a
// negative value: no room for the sign, and always when zero-filling) fills the whole width with '*'.
void c4longToText(long value, char* buffer, int width);

// Writes `value` right-aligned into exactly `width` characters of `buffer` (no NUL) with `decimals`
// digits after a '.', rounded (halfway cases away from zero). `decimals` is cut to 15 and to
// width - 1. A value that rounds to zero is written without a minus sign. Returns 0, or -440 when
// the number does not fit (then the whole width holds '*').
[[nodiscard]] int c4dtoa45(char* buffer, int width, double value, int decimals);

// Reads a decimal number from at most the first 49 of the n bytes (leading blanks allowed; reading
// stops at the first character that does not belong to a number). No number gives 0. Only decimal
// notation with an optional exponent is a number: "0x1F", "inf" and "nan" read as 0, so the result is
// always finite (an exponent beyond the range gives the largest double of that sign, or 0). Zero is
// always +0.
double c4textToDouble(const char* bytes, int n);

// Reads a decimal integer from at most the first 127 of the n bytes, like c4textToDouble. Values
// outside the range of long saturate.
long c4textToLong(const char* bytes, int n);

// Ends the text at the first NUL within n bytes (or puts a NUL into the last byte), then turns the
// trailing blanks before that point into NULs.
void c4trimBlanks(char* buffer, int n);

// Currency: a 64-bit integer holding the value times 10000.
//
// Reads currency text: leading blanks, an optional sign, digits (leading zeros ignored), optionally
// '.' and at most 4 decimals; reading stops at the first other character. Returns 0 and stores the
// value, or -1 (and leaves *out alone) for more than 4 decimals, more than 16 integer digits, or a
// value outside the range of the stored 64-bit integer.
[[nodiscard]] int c4textToCurrency(const char* text, int n, std::int64_t* out);

// Writes currency as text of exactly `length` characters, right-aligned and blank-padded: the integer
// digits (at least one), '.', and `decimals` (0-4, cut from the 4 stored ones; 0 writes no '.'),
// with a leading '-' for a negative value. Returns 0, or -1 when it does not fit (buffer unchanged).
[[nodiscard]] int c4currencyToText(char* buffer, int length, std::int64_t value, int decimals);

// The integer part of a currency value (truncated toward zero) as NUL-terminated decimal text with a
// leading '-' when negative. `out` must hold at least 21 bytes.
void c4currencyIntegerText(std::int64_t value, char* out);
