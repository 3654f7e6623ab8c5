/*
 * Holds the engine error status rows in one constant array sorted by code, largest first, then by
 * location, smallest first, and finds the row for an error code and the location that raised it.
 * ComesAfter states that order as a predicate. FindErrorStatusRow binary-searches for the first
 * row the predicate holds for and then checks the row just before it. The search is only correct
 * while every row keeps that order: a row put out of place can hide itself and its neighbours from
 * lookups. ErrorStatusTable hands out the same static array, so its span and text pointers stay
 * valid for the whole program.
 */
#include "app/error_status_table.h"

namespace {

// clang-format off
constexpr ErrorStatusRow kRows[] = {
    {80, 0, 1, "*Tag is non-existent"},
    {70, 0, 1, "*Cannot open the file"},
    {60, 0, 1, "*Cannot create the file"},
    {50, 0, 1, "*Record is in use elsewhere"},
    {20, 0, 1, "*Record already exists"},
    {5, 0, 1, "*Record or tag missing"},
    {4, 0, 1, "*Beginning-of-file reached"},
    {3, 0, 1, "*End-of-file reached"},
    {-10, 0, 1, "*Closing File"},
    {-20, 0, 1, "*Creating File"},
    {-20, 90058, 4, "*Creating File"},
    {-20, 90059, 1, "*Creating File"},
    {-30, 0, 1, "*Determining File Length"},
    {-40, 0, 1, "*Setting File Length"},
    {-50, 0, 1, "*Locking File"},
    {-60, 0, 1, "*Opening File"},
    {-60, 80205, 0, "*Opening File: the memo fields hold references, but the memo file is missing"},
    {-60, 80206, 1, "*Opening File"},
    {-60, 90071, 4, "*Opening File"},
    {-60, 90072, 1, "*Opening File"},
    {-61, 0, 1, "*Permission Error Opening File"},
    {-61, 90071, 4, "*Permission Error Opening File"},
    {-61, 90072, 1, "*Permission Error Opening File"},
    {-62, 0, 1, "*Access Error Opening File"},
    {-62, 90071, 4, "*Access Error Opening File"},
    {-62, 90072, 1, "*Access Error Opening File"},
    {-63, 0, 1, "*File Handle Count Overflow Error Opening File"},
    {-63, 90071, 4, "*File Handle Count Overflow Error Opening File"},
    {-63, 90072, 1, "*File Handle Count Overflow Error Opening File"},
    {-64, 0, 1, "*File Find Error Opening File"},
    {-64, 90071, 4, "*File Find Error Opening File"},
    {-64, 90072, 1, "*File Find Error Opening File"},
    {-69, 0, 1, "*Duplicate Instance Found Error Opening File"},
    {-69, 90071, 4, "*Duplicate Instance Found Error Opening File"},
    {-69, 90072, 1, "*Duplicate Instance Found Error Opening File"},
    {-70, 0, 1, "*Reading File"},
    {-70, 90077, 4, "*Reading File"},
    {-70, 90078, 1, "*Reading File"},
    {-80, 0, 1, "*Removing File"},
    {-90, 0, 1, "*Renaming File"},
    {-110, 0, 1, "*Unlocking File"},
    {-120, 0, 1, "*Writing to File"},
    {-120, 80013, 0, "*Writing to READONLY File"},
    {-120, 80117, 1, "*Writing to File"},
    {-120, 90075, 4, "*Writing to File"},
    {-120, 90076, 1, "*Writing to File"},
    {-120, 90085, 4, "*Writing to File"},
    {-120, 90086, 1, "*Writing to File"},
    {-200, 0, 1, "*File is not a Data File"},
    {-200, 80200, 0, "*File is not a Data File: its record length is 0"},
    {-200, 80201, 0, "*File is not a Data File: its header length does not agree with its field descriptors"},
    {-200, 80202, 0, "*File is not a Data File: its record length does not agree with its field descriptors"},
    {-200, 80203, 0, "*File is not a Data File: its field descriptors lack their terminator"},
    {-200, 80204, 0, "*File is not a Data File: it holds more records than a table can hold"},
    {-200, 80205, 1, "*File is not a Data File"},
    {-210, 0, 1, "*Unrecognized Field Name"},
    {-220, 0, 1, "*Unrecognized Field Type"},
    {-230, 0, 1, "*Record Length is too Large"},
    {-240, 0, 1, "*Record Append Attempt Past End of File"},
    {-250, 0, 1, "*Seeking to File Position"},
    {-300, 0, 1, "*Tag Entry Missing"},
    {-310, 0, 1, "*Not a Correct Index File"},
    {-330, 0, 1, "*Tag Name not Found"},
    {-340, 0, 1, "*Unique Key Error"},
    {-350, 0, 1, "*Tag Information Invalid"},
    {-400, 0, 1, "*Comma or Bracket Expected"},
    {-410, 0, 1, "*Expression not Complete"},
    {-420, 0, 1, "*Data File Name not Located"},
    {-422, 0, 1, "*IIF() Needs Parameters of Same Length"},
    {-425, 0, 1, "*SUBSTR() and STR() need Constant Parameters"},
    {-430, 0, 1, "*Number of Parameters is Wrong"},
    {-440, 0, 1, "*Overflow while Evaluating Expression"},
    {-450, 0, 1, "*Right Bracket Missing"},
    {-460, 0, 1, "*Sub-expression Type is Wrong"},
    {-470, 0, 1, "*Unrecognized Function"},
    {-480, 0, 1, "*Unrecognized Operator"},
    {-490, 0, 1, "*Unrecognized Value"},
    {-500, 0, 1, "*Unterminated String"},
    {-510, 0, 1, "*Expression Invalid for Tag"},
    {-610, 0, 1, "*Optimization Error"},
    {-620, 0, 1, "*Optimization Removal Failure"},
    {-630, 0, 1, "*Optimization File Flushing Failure"},
    {-710, 0, 1, "*Relation Error"},
    {-720, 0, 1, "*Matching Slave Record Not Located"},
    {-720, 30000, 0, "*Multiple Slave Records Located"},
    {-720, 30001, 0, "*Matching Slave Record Not Located"},
    {-720, 30002, 1, "*Matching Slave Record Not Located"},
    {-730, 0, 1, "*Relation Referred to Does Not Exist or is Not Initialized"},
    {-810, 0, 1, "*Report Error"},
    {-811, 0, 1, "*Error Creating Style"},
    {-812, 0, 1, "*Error Selecting Style"},
    {-813, 0, 1, "*Error Finding Style"},
    {-814, 0, 1, "*Error Creating Area"},
    {-815, 0, 1, "*Error Creating Group"},
    {-816, 0, 1, "*Error Setting Group Reset-Expression"},
    {-817, 0, 1, "*Error Creating Total"},
    {-818, 0, 1, "*Error Creating Object"},
    {-819, 0, 1, "*Error In Windows Output"},
    {-820, 0, 1, "*Error In Report Output"},
    {-821, 0, 1, "*Error Saving Report"},
    {-822, 0, 1, "*Error Retrieving Report"},
    {-823, 0, 1, "*Error In Sending Report to Data File"},
    {-910, 0, 1, "*Unexpected Information"},
    {-920, 0, 1, "*Out of Memory"},
    {-930, 0, 1, "*Unexpected Parameter"},
    {-935, 0, 1, "*Null Input Parameter unexpected"},
    {-950, 0, 1, "*Unexpected Result"},
    {-960, 0, 1, "*Structure Verification Failure"},
    {-970, 0, 1, "*Data Structure Corrupt or not Initialized"},
    {-1010, 0, 1, "*Function unsupported: library compiled without index support"},
    {-1020, 0, 1, "*Function unsupported: library compiled without memo support"},
    {-1030, 0, 1, "*Function unsupported: library compiled without rename support"},
    {-1040, 0, 1, "*Function unsupported: library compiled without write support"},
    {-1050, 0, 1, "*Function unsupported: library compiled without alternate index support"},
    {-1060, 0, 1, "*Function unsupported: library compiled without lock hook support"},
    {-1090, 0, 1, "*Function unsupported"},
    {-1095, 0, 1, "*Application/Library version mismatch"},
    {-1110, 0, 1, "*Memo File Corrupt"},
    {-1120, 0, 1, "*Error Creating Memo File"},
    {-1200, 0, 1, "*Transaction Violation Error"},
    {-1210, 0, 1, "*Transaction Error"},
    {-1220, 0, 1, "*Transaction Rollback Failure"},
    {-1230, 0, 1, "*Transaction Commit Failure"},
    {-1240, 0, 1, "*Error Appending Information to Log File"},
    {-1300, 0, 1, "*Communication Information Corrupt"},
    {-1310, 0, 1, "*Connection Failure"},
    {-1320, 0, 1, "*Socket Failure"},
    {-1330, 0, 1, "*Network Failure"},
    {-1340, 0, 1, "*Failure Loading Communication DLL"},
    {-1350, 0, 1, "*Network Timed Out"},
    {-1360, 0, 1, "*Communication Message Corrupt"},
    {-1370, 0, 1, "*Communication Packet Length Mismatch"},
    {-1380, 0, 1, "*Communication Packet Corrupt"},
    {-1400, 0, 1, "*Engine Capabilities Exceeded (system maxed out)"},
    {-1410, 0, 1, "*Engine in an Unacknowledged Error State"},
    {-1420, 0, 1, "*Name not Found error"},
    {-1430, 0, 1, "*Authorization Error (access denied)"},
    {-2100, 0, 1, "*Server Failure"},
    {-2110, 0, 1, "*Server Configuration Failure"},
};
// clang-format on

// Row r comes after (code, location) in the table's order.
bool ComesAfter(const ErrorStatusRow& r, std::int32_t code, std::int32_t location) {
  // True for every row of a smaller code and for rows of the same code at a larger location, false
  // for all others. Along the sorted array it is false for a prefix and true for the rest, which
  // is what the binary search needs. A row at exactly (code, location) does not come after the
  // key, so the search stops just past it.
  return r.code < code || (r.code == code && r.location > location);
}

}  // namespace

// The span covers the whole static array, so callers may keep it and the text pointers of its
// rows.
std::span<const ErrorStatusRow> ErrorStatusTable() { return kRows; }

int FindErrorStatusRow(std::int32_t code, std::int32_t location) {
  // The first row that comes after the key; the one before it is the candidate.
  std::size_t low = 0;
  // high starts one past the last row, so low ends at the array's size when no row comes after the
  // key, as for a code below every code in the table.
  std::size_t high = std::size(kRows);
  while (low < high) {
    // Adding half the gap to low keeps the sum from overflowing; mid is always below high.
    const std::size_t mid = low + (high - low) / 2;
    if (ComesAfter(kRows[mid], code, location)) {
      // Row mid is already past the key, so the first such row is at mid or before it.
      high = mid;
    } else {
      // Row mid is at or before the key, so the first row after the key lies further on.
      low = mid + 1;
    }
  }
  // No row precedes the key: its code is larger than the largest code in the table (80), e.g. code
  // 100.
  if (low == 0) return -1;
  // The last row not after the key: the row of the same code with the largest location not above
  // the key's location, when the code has one.
  const ErrorStatusRow& row = kRows[low - 1];
  // Otherwise the candidate belongs to a larger code: (1, 7) ends on the row of code 3, and (-60,
  // -5) ends on the last row of -50, because -60 has no row at or below location -5.
  if (row.code != code) return -1;
  // An exact location always matches; a different one matches only through kStatusAnyLocation.
  // Rows with only kStatusSystemError lack that bit and match just their own location. So (-60,
  // 90071) finds its own row, and (-60, 90100) finds the 90072 row. (-120, 80050) lands on the
  // 80013 row, whose flags are 0, and gives -1 instead of falling back to the location-0 row.
  if (row.location != location && (row.flags & kStatusAnyLocation) == 0) return -1;
  return static_cast<int>(low - 1);
}
