// The repair of date fields: every rule, the forms that look damaged but are not, and stability.
#include "db/date_repair.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct DateCase {
  const char* stored;
  const char* repaired;
};

const DateCase kCases[] = {
    {"19000000", "00000000"},  // the old writers' "no date"
    {"00000000", "00000000"},
    {"98000315", "19980315"},  // two zeros after a 9x year
    {"03000315", "20030315"},  // two zeros after a 0x year
    {"50000315", "50000315"},  // two zeros, but neither century fits
    {"20030315", "20030315"},  // sound dates stay
    {"19991231", "19991231"},
    {"09800315", "19980315"},  // year shifted right by one
    {"00980315", "19980315"},  // year shifted right by two
    {"01230315", "01230315"},  // leading zero, no known shift
    {"        ", "        "},  // blank date
    {"0 9 0315", "0 9 0315"},
};

TEST(DateRepair, EachStoredFormGivesItsRepair) {
  for (const DateCase& c : kCases) {
    std::string d = c.stored;
    DBRepairDate(d.data());
    EXPECT_EQ(c.repaired, d) << "stored " << c.stored;
  }
}

TEST(DateRepair, RepairingARepairedDateChangesNothing) {
  for (const DateCase& c : kCases) {
    std::string d = c.repaired;
    DBRepairDate(d.data());
    EXPECT_EQ(c.repaired, d) << "repaired " << c.repaired;
  }
}

TEST(DateRepair, TouchesOnlyItsEightCharacters) {
  std::string buffer = "|98000315|";
  DBRepairDate(buffer.data() + 1);
  EXPECT_EQ("|19980315|", buffer);
}

}  // namespace
