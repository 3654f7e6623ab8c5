// The texts of error codes and locations: the error-code table and the two location catalogues.
#include <cstddef>

#include "engine/error4.h"

namespace {

// One row of the negative error-code table: error4text matches code exactly and returns text for
// it.
struct ErrorText {
  int code;
  const char* text;
};

// The engine's whole vocabulary in its established order, searched from the front (the first match
// wins); the order is kept although some codes are out of numeric order (-250, -720, -710).
constexpr ErrorText kErrorTable[] = {
    {-10, "Closing File"},
    {-20, "Creating File"},
    {-30, "Determining File Length"},
    {-40, "Setting File Length"},
    {-50, "Locking File"},
    {-60, "Opening File"},
    {-61, "Permission Error Opening File"},
    {-62, "Access Error Opening File"},
    {-63, "File Handle Count Overflow Error Opening File"},
    {-64, "File Find Error Opening File"},
    {-69, "Duplicate Instance Found Error Opening File"},
    {-70, "Reading File"},
    {-80, "Removing File"},
    {-90, "Renaming File"},
    {-250, "Seeking to File Position"},
    {-110, "Unlocking File"},
    {-120, "Writing to File"},
    {-200, "File is not a Data File"},
    {-210, "Unrecognized Field Name"},
    {-220, "Unrecognized Field Type"},
    {-230, "Record Length is too Large"},
    {-240, "Record Append Attempt Past End of File"},
    {-300, "Tag Entry Missing"},
    {-310, "Not a Correct Index File"},
    {-330, "Tag Name not Found"},
    {-340, "Unique Key Error"},
    {-350, "Tag Information Invalid"},
    {-360, "Candidate Key Error"},
    {-400, "Comma or Bracket Expected"},
    {-410, "Expression not Complete"},
    {-420, "Data File Name not Located"},
    {-422, "IIF() Needs Parameters of Same Length"},
    {-425, "SUBSTR() and STR() need Constant Parameters"},
    {-430, "Number of Parameters is Wrong"},
    {-440, "Overflow while Evaluating Expression"},
    {-450, "Right Bracket Missing"},
    {-460, "Sub-expression Type is Wrong"},
    {-470, "Unrecognized Function"},
    {-480, "Unrecognized Operator"},
    {-490, "Unrecognized Value"},
    {-500, "Unterminated String"},
    {-510, "Expression Invalid for Tag"},
    {-610, "Optimization Error"},
    {-620, "Optimization Removal Failure"},
    {-630, "Optimization File Flushing Failure"},
    {-720, "Matching Slave Record Not Located"},
    {-710, "Relation Error"},
    {-730, "Relation Referred to Does Not Exist or is Not Initialized"},
    {-810, "Report Error"},
    {-811, "Error Creating Style"},
    {-812, "Error Selecting Style"},
    {-813, "Error Finding Style"},
    {-814, "Error Creating Area"},
    {-815, "Error Creating Group"},
    {-816, "Error Setting Group Reset-Expression"},
    {-817, "Error Creating Total"},
    {-818, "Error Creating Object"},
    {-819, "Error In Windows Output"},
    {-820, "Error In Report Output"},
    {-821, "Error Saving Report"},
    {-822, "Error Retrieving Report"},
    {-823, "Error In Sending Report to Data File"},
    {-910, "Unexpected Information"},
    {-920, "Out of Memory"},
    {-930, "Unexpected Parameter"},
    {-935, "Null Input Parameter unexpected"},
    {-950, "Unexpected Result"},
    {-960, "Structure Verification Failure"},
    {-970, "Data Structure Corrupt or not Initialized"},
    {-1010, "Function unsupported: library compiled without index support"},
    {-1020, "Function unsupported: library compiled without memo support"},
    {-1030, "Function unsupported: library compiled without rename support"},
    {-1040, "Function unsupported: library compiled without write support"},
    {-1050, "Function unsupported: library compiled without alternate index support"},
    {-1060, "Function unsupported: library compiled without lock hook support"},
    {-1090, "Function unsupported"},
    {-1095, "Application/Library version mismatch"},
    {-1110, "Memo File Corrupt"},
    {-1120, "Error Creating Memo File"},
    {-1200, "Transaction Violation Error"},
    {-1210, "Transaction Error"},
    {-1220, "Transaction Rollback Failure"},
    {-1230, "Transaction Commit Failure"},
    {-1240, "Error Appending Information to Log File"},
    {-1250, "Transaction state confliction"},
    {-1300, "Communication Information Corrupt"},
    {-1310, "Connection Failure"},
    {-1320, "Socket Failure"},
    {-1330, "Network Failure"},
    {-1340, "Failure Loading Communication DLL"},
    {-1350, "Network Timed Out"},
    {-1360, "Communication Message Corrupt"},
    {-1370, "Communication Packet Length Mismatch"},
    {-1380, "Communication Packet Corrupt"},
    {-1390, "system-level communication failure"},
    {-1400, "Engine Capabilities Exceeded (system maxed out)"},
    {-1410, "Engine in an Unacknowledged Error State"},
    {-1420, "Name not Found error"},
    {-1430, "Authorization Error (access denied)"},
    {-1440, "Invalid User ID Authorization Error (access denied)"},
    {-1450, "Invalid Password Authorization Error (access denied)"},
    {-1460, "Invalid TCP Address access Authorization Error (access denied)"},
    {-1470,
     "Server is not accepting any new connections at this time - contact System Administrator for "
     "details"},
    {-2100, "Server Failure"},
    {-2110, "Server Configuration Failure"},
};

// One catalogue row: location is the position an error site passes (80000 + i or 90000 + i),
// number is what error4catalogueNumber reports, and text is what error4text returns. Positions are
// sparse, so a row's index and its offset from the base differ.
struct LocationEntry {
  int location;
  int number;
  const char* text;
};

// Each X-list entry becomes one brace initializer, in list order; conditions carry their own text,
// so the name argument is dropped.
#define ERROR4_CONDITION_ENTRY(name, location, number, text) {location, number, text},
// Operations have no text column: #name turns the operation's identifier into its text. Renaming
// an entry in the header therefore also changes what error4text returns; for example, location
// 90075 yields "file4write".
#define ERROR4_OPERATION_ENTRY(name, location, number) {location, number, #name},
// Both arrays keep the header's order, which well_formed requires to be ascending so that
// find_entry can bisect them.
constexpr LocationEntry kConditions[] = {ERROR4_CONDITIONS(ERROR4_CONDITION_ENTRY)};
constexpr LocationEntry kOperations[] = {ERROR4_OPERATIONS(ERROR4_OPERATION_ENTRY)};
#undef ERROR4_CONDITION_ENTRY
#undef ERROR4_OPERATION_ENTRY

// Positions strictly ascend (so each is used once and the lookup may bisect) and stay inside the
// catalogue; display numbers belong to the catalogue's range.
template <std::size_t N>
constexpr bool well_formed(const LocationEntry (&entries)[N], int base, int size, int numbers) {
  // Checks each row in turn; the first bad row makes the whole result false, which fails the
  // static_assert below at compile time.
  for (std::size_t i = 0; i < N; ++i) {
    // The position must lie in [base, base + size); for operations that is 90000..90521, so an
    // entry at 90522 is rejected.
    if (entries[i].location < base || entries[i].location >= base + size) return false;
    // Requiring a strictly greater position than the previous row rules out duplicate positions as
    // well as misordering.
    if (i > 0 && entries[i].location <= entries[i - 1].location) return false;
    // The display number must fall in the ten-thousand block starting at numbers, e.g.
    // 80000..89999 for conditions and 90000..99999 for operations.
    if (entries[i].number < numbers || entries[i].number >= numbers + 10000) return false;
  }
  return true;
}
// A header entry that is out of order, outside its catalogue, or numbered from the wrong block
// stops the build here instead of causing a wrong lookup at run time.
static_assert(well_formed(kConditions, kError4ConditionBase, kError4ConditionEntries, 80000));
static_assert(well_formed(kOperations, kError4OperationBase, kError4OperationEntries, 90000));

// Lower-bound bisection finds the first row whose position is not below location, then accepts it
// only on an exact match. Example in kConditions with 80001: the first row not below it is 80012,
// which differs, so the result is nullptr and that position has no entry.
template <std::size_t N>
const LocationEntry* find_entry(const LocationEntry (&entries)[N], int location) {
  std::size_t lo = 0;
  std::size_t hi = N;
  // Invariant: rows before lo are below location, rows from hi onward are not; the loop ends with
  // lo == hi.
  while (lo < hi) {
    // Writing lo + (hi - lo) / 2 instead of (lo + hi) / 2 keeps the sum from overflowing.
    const std::size_t mid = lo + (hi - lo) / 2;
    if (entries[mid].location < location) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  // lo equals N when every position is below location, so it is tested before the row is read.
  return lo < N && entries[lo].location == location ? &entries[lo] : nullptr;
}

// The range check picks the catalogue, so each search runs only in the array the position could
// belong to. Any value outside both ranges returns nullptr without searching, including 0 and
// values from 80291 to 89999.
const LocationEntry* find_location(int location) {
  if (location >= kError4ConditionBase && location < kError4ConditionBase + kError4ConditionEntries)
    return find_entry(kConditions, location);
  if (location >= kError4OperationBase && location < kError4OperationBase + kError4OperationEntries)
    return find_entry(kOperations, location);
  return nullptr;
}

}  // namespace

// Negative values are error codes, looked up in kErrorTable; zero and positive values are treated
// as locations. In both cases a value with no row yields kError4Unknown in place of a null lookup
// result.
const char* error4text(int code) {
  if (code < 0) {
    // Linear scan in table order, so if a code appeared twice the earlier row's text would win.
    for (const ErrorText& e : kErrorTable) {
      if (e.code == code) return e.text;
    }
    return kError4Unknown;
  }
  // For example, 80013 returns the condition's own text, while 90071 returns the operation name
  // "file4open".
  const LocationEntry* entry = find_location(code);
  return entry != nullptr ? entry->text : kError4Unknown;
}

// Gives the display number for a location; for example, 90075 gives 90619 and 80013 gives 80606. A
// position with no entry, a negative error code or any other non-location value gives 0.
int error4catalogueNumber(int location) {
  const LocationEntry* entry = find_location(location);
  return entry != nullptr ? entry->number : 0;
}
