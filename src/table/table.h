// DBTable: a record set (record_set.h) over one engine data file, and how a table gets that file.
//
// Opening is driven by a numeric option: a value in the low bits plus five flag bits.
//
//   bit     effect during the open (the context's settings are restored afterwards)
//   0x100   quiet: reportOpenErrors and reportCreateErrors off
//   0x400   autoOpen off: the production index is not opened (nor created with the table)
//   0x800   shareMode exclusive
//   0x1000  shareMode shared; neither bit: exclusive when the database is held for exclusive use
//   0x2000  salvage: an existing table is opened by d4openSalvage (read-only, what is there is read)
//
//   value  file                                        open/create                  temporary  alias
//   1      unique name in <database>/temp              create                       yes        "Temp Table %d"
//   2      unique name in <database>/temp              create                       yes        own name, unique
//   3      unique name in the database directory       create                       yes        own name, unique
//   4      unique name in the database directory       create                       no         own name, unique
//   5, 6   the given name                              create (replaces)            no         own name, unique
//   7      the given name                              open, else create            no         own name, unique
//   8 (0)  the given name                              open                         no         own name, unique
//   9      the given name                              open read-only               no         own name, unique
//
// A relative name is taken in the database directory. A unique name is built from the last component of
// the name as a template ("T???????" without a name): each "?" and, when there are fewer than four of
// them, further letters before the last "." become letters from a process-wide counter. Temporary
// tables are removed (.dbf, .cdx, .fpt) when the table is destroyed. "Unique" aliases get "X1", "X2",
// ... appended until no open data file of the context has the same alias.
//
// A table is open exactly while its data-file pointer (Data4::data) is set. Constructors discard the
// open's result; open() returns it (0, 70 open failed quietly, 60 create failed quietly, -210 the file's
// fields differ from the declared ones, -20 no temporary directory, or an engine error).
#pragma once

#include "table/data4_object.h"
#include "table/record_set.h"
#include "table/str4_types.h"

struct FIELDDEF4;
struct TAGDEF4;
struct TAG4;
class DBTableDatabase;
class Field4;
class Field4memo;

namespace dbtable {
inline constexpr unsigned kQuiet = 0x100;
inline constexpr unsigned kNoIndex = 0x400;
inline constexpr unsigned kExclusive = 0x800;
inline constexpr unsigned kShared = 0x1000;
// Open a damaged table to read what is there (d4openSalvage): read-only, the record count from the
// file, the memo file found by the fields. For the compaction, which asks for it explicitly.
inline constexpr unsigned kSalvage = 0x2000;
inline constexpr unsigned kFlagBits = kQuiet | kNoIndex | kExclusive | kShared | kSalvage;
// The values of the low bits that the tools use (the table above has them all).
inline constexpr unsigned kCreateReplacing = 5;
inline constexpr unsigned kOpenExisting = 8;
inline constexpr unsigned kOpenReadOnly = 9;
}  // namespace dbtable

class DBTable : public Data4, public DBRecordSet, public DBRecordModifier {
 public:
  // An ordering by one tag of the table. It holds the address of the variable that holds the tag (an
  // entry of a generated class's tag array), so copies follow that variable.
  class Ordering : public DBRecordOrdering {
   public:
    explicit Ordering(TAG4** tag) : tag_(tag) {}
    DBRecordOrdering* clone() const override { return new Ordering(*this); }
    bool hasTextKeys() const override;  // false for a numeric key expression ('N', 'n')
    TAG4* tag() const { return tag_ ? *tag_ : nullptr; }

   private:
    TAG4** tag_;
  };

  // Options 1-7 need declared fields: they report "DBTable::DBTable -- Illegal option value" and then
  // open as the sequence gives.
  DBTable(DBTableDatabase* database, const char* name, unsigned options);
  DBTable(DBTableDatabase* database, const char* name, unsigned options, const FIELDDEF4* fields,
          const TAGDEF4* tags);
  explicit DBTable(DBTableDatabase* database);  // unopened
  ~DBTable() override;
  DBTable(const DBTable&) = delete;
  DBTable& operator=(const DBTable&) = delete;

  // Runs the open sequence; on 0 binds the field objects (DBTableFields). Returns the open's result.
  [[nodiscard]] int open(const char* name, unsigned options, const FIELDDEF4* fields,
                         const TAGDEF4* tags, Field4* fieldObjects, Field4memo* memoObjects);
  // Builds a new production index from tags (replacing an index file of that name); false when the
  // table is not open or no index was produced (the engine's error is reported).
  bool createIndex(const TAGDEF4* tags);
  DBTableDatabase* owner() const { return database; }
  const char* temporaryPath() const { return tempPath; }

  // --- DBRecordSet ---------------------------------------------------------------------------------
  int bookmarkSize() override { return 1; }
  void saveBookmark(DBRecordBookmark::Writer& writer) override;
  [[nodiscard]] int restoreBookmark(DBRecordBookmark::Reader& reader) override;
  [[nodiscard]] int goBeforeFirst() override;
  [[nodiscard]] int goAfterLast() override;
  [[nodiscard]] int goNowhere() override;
  [[nodiscard]] int first() override;
  [[nodiscard]] int last() override;
  [[nodiscard]] int skip(int& count) override;
  bool isAfterLast() override;
  bool isBeforeFirst() override;
  bool isNowhere() override;
  bool isNewRecord() override;
  bool hasNoRecord() override;
  bool isOnRecord() override;
  int positionState() override;
  bool validatePosition() override;
  Data4* data4() override { return this; }
  DBSession* session() override;
  void clearOrdering() override;
  [[nodiscard]] int setOrdering(DBRecordOrdering& ordering) override;
  Ordering* ordering() override { return currentOrdering; }
  [[nodiscard]] int seekAtLeast(const char* key, unsigned length) override;
  [[nodiscard]] int seekAtLeast(double key) override;
  int compareKey(Str4& key) override;
  int compareKey(const char* key, unsigned length) override;
  int compareKey(double key) override;
  [[nodiscard]] int seekAtMost(const char* key, unsigned length) override;
  [[nodiscard]] int seekAtMost(double key) override;
  [[nodiscard]] int currentKey(Str4& out) override;
  double currentKeyValue() override;
  void clearHighBound() override { highKind = kBoundNone; }
  void setHighBound(int kind, Str4& key) override;
  void setHighBound(int kind, double key) override;
  void clearLowBound() override { lowKind = kBoundNone; }
  void setLowBound(int kind, Str4& key) override;
  void setLowBound(int kind, double key) override;

  [[nodiscard]] virtual int selectOrdering(Ordering* ordering);

  // --- DBRecordModifier ----------------------------------------------------------------------------
  [[nodiscard]] int beginAppend() override;
  [[nodiscard]] int beginEdit() override { return 0; }
  [[nodiscard]] int commit() override;
  [[nodiscard]] int cancel() override;

 protected:
  // Called by open() after a successful open sequence; DBTableFields binds its field objects here.
  virtual int bindOpenedFields(Field4* fieldObjects, Field4memo* memoObjects);
  [[nodiscard]] int openSequence(const char* name, unsigned options, const FIELDDEF4* fields,
                                 const TAGDEF4* tags);
  void closeData();  // closes the data file (when open); the table becomes unopened

  DBTableDatabase* database;  // not owned
  int lowKind = kBoundNone;
  int highKind = kBoundNone;
  double lowNumber = 0;
  double highNumber = 0;
  Str4var lowKey;
  Str4var highKey;
  int position = kPosNowhere;
  Ordering* currentOrdering = nullptr;  // not owned
  char* tempPath = nullptr;             // owned
  bool ownsData = true;

 private:
  bool lowOK();
  bool highOK();
  bool boundOK(int kind, bool lower);
  int contractViolation(const char* what);
  int engineError();        // the context's current error code (0 when none)
  bool atEof();             // open, no engine error, and the engine reports end of file
};

// Process-wide counters of the naming rules (exposed so tests can observe and reset them).
namespace dbtable {
// Next value of the unique-name counter; starts at 72182178.
unsigned long& uniqueNameCounter();
// Next number of a "Temp Table %d" alias; starts at 1.
int& tempAliasCounter();
// Builds the first candidate of the unique-name rule from prefix and template (null: "T???????")
// with the counter value c; advances nothing. Exposed for tests of the letter rule.
void uniqueNameCandidate(char* out, unsigned outSize, const char* prefix, const char* templ,
                         unsigned long c);
// The field verification of the open sequence: 0 when the file's fields match, else the message key
// ("*Missing fields...", "*Incorrect field...", "*Excess fields...") with the name it names.
struct FieldMismatch {
  const char* format = nullptr;  // null: the fields match
  const char* name = nullptr;
};
FieldMismatch verifyFields(TABLE4* data, const FIELDDEF4* fields);
}  // namespace dbtable
