// Repair of date fields whose year digits were written in the wrong places.
//
// A date field holds eight characters CCYYMMDD. Some writers stored a two-digit year with two zero
// digits beside it ("98000315" for 1998-03-15) or shifted the year by one or two places
// ("09800315", "00980315"). The repair recognises these forms and moves the year back; every other
// text, the blank date (eight blanks) and a sound date included, is left as it is.
//
//   form        condition                               result
//   19000000    exactly                                 00000000 (the "no date" of those writers)
//   00000000    exactly                                 unchanged
//   9x00mmdd    D[2..3] = "00", D[0] = '9'              19 9x mmdd
//   0x00mmdd    D[2..3] = "00", D[0] = '0'              20 0x mmdd
//   other 00    D[2..3] = "00", D[0] other              unchanged
//   not 0...    D[0] != '0'                             unchanged
//   09y0mmdd    D[1] = '9', D[3] = '0'                  19 9y mmdd
//   009ymmdd    D[1] = '0', D[2] = '9'                  19 9y mmdd
//   anything else                                       unchanged
#pragma once

// Repairs the eight characters at date in place.
void DBRepairDate(char* date);
