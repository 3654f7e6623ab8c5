// The record-set abstraction: a cursor over an ordered set of records, the interface
// for changing records, and an ordering as a record set sees it. DBTable (table.h) implements all
// three over an engine data file.
//
// Besides records, a record set has three virtual positions: before first (a forward move goes to the
// first record of the range), after last (a backward move goes to the last record) and nowhere (a
// forward move lands after last, a backward one before first). A range is given by a lower and an
// upper bound, each inclusive (kind 0), exclusive (1) or absent (2), compared with the key of the
// current ordering (the record number when there is none).
//
// Results are engine result codes: 0 success, 3 end of file (after last), 4 beginning of file (before
// first), negative errors (already reported through the session's error hook).
#pragma once

#include "table/record_bookmark.h"

class Data4;
class DBSession;
class Str4;

class DBRecordOrdering {
 public:
  virtual ~DBRecordOrdering() = default;
  virtual DBRecordOrdering* clone() const = 0;  // a new heap copy; the caller deletes it
  virtual bool hasTextKeys() const = 0;
};

enum DBBoundKind : int { kBoundInclusive = 0, kBoundExclusive = 1, kBoundNone = 2 };

// Markers of the virtual positions (and bookmark words that stand for them).
enum DBVirtualPosition : int { kPosAfterLast = -3, kPosBeforeFirst = -4, kPosNowhere = -5 };

class DBRecordSet {
 public:
  virtual ~DBRecordSet() = default;

  virtual int bookmarkSize() = 0;
  virtual void saveBookmark(DBRecordBookmark::Writer& writer) = 0;
  [[nodiscard]] virtual int restoreBookmark(DBRecordBookmark::Reader& reader) = 0;
  [[nodiscard]] virtual int goBeforeFirst() = 0;
  [[nodiscard]] virtual int goAfterLast() = 0;
  [[nodiscard]] virtual int goNowhere() = 0;
  [[nodiscard]] virtual int first() = 0;
  [[nodiscard]] virtual int last() = 0;
  [[nodiscard]] virtual int goBookmark(const DBRecordBookmark& bookmark);
  // Moves by count records within the range; on return count holds the part not moved.
  [[nodiscard]] virtual int skip(int& count) = 0;
  virtual bool isAfterLast() = 0;
  virtual bool isBeforeFirst() = 0;
  virtual bool isNowhere() = 0;
  virtual bool isNewRecord() = 0;
  virtual bool hasNoRecord() = 0;
  virtual bool isOnRecord() = 0;
  virtual int positionState() = 0;  // 0 on a record, else the virtual position marker
  virtual bool validatePosition() = 0;
  virtual void getBookmark(DBRecordBookmark& bookmark);
  virtual Data4* data4() = 0;
  virtual DBSession* session() = 0;
  virtual void clearOrdering() = 0;
  [[nodiscard]] virtual int setOrdering(DBRecordOrdering& ordering) = 0;
  virtual DBRecordOrdering* ordering() = 0;
  [[nodiscard]] virtual int seekAtLeast(const char* key, unsigned length) = 0;
  [[nodiscard]] virtual int seekAtLeast(double key) = 0;
  virtual int compareKey(Str4& key) = 0;
  virtual int compareKey(const char* key, unsigned length) = 0;
  virtual int compareKey(double key) = 0;
  [[nodiscard]] virtual int seekAtMost(const char* key, unsigned length) = 0;
  [[nodiscard]] virtual int seekAtMost(double key) = 0;
  [[nodiscard]] virtual int currentKey(Str4& out) = 0;
  virtual double currentKeyValue() = 0;
  virtual void clearHighBound() = 0;
  virtual void setHighBound(int kind, Str4& key) = 0;
  virtual void setHighBound(int kind, double key) = 0;
  virtual void clearLowBound() = 0;
  virtual void setLowBound(int kind, Str4& key) = 0;
  virtual void setLowBound(int kind, double key) = 0;

 protected:
  // Set when a range bound was last given as a number, cleared when given as a key text; the bound
  // set last decides how both bounds are compared.
  bool numericBounds = false;
};

class DBRecordModifier {
 public:
  virtual ~DBRecordModifier() = default;
  [[nodiscard]] virtual int beginAppend() = 0;  // a blank new record (record number 0) until commit
  [[nodiscard]] virtual int beginEdit() = 0;
  [[nodiscard]] virtual int commit() = 0;       // appends a new record or writes the current one
  [[nodiscard]] virtual int cancel() = 0;       // re-reads the current record, discarding changes
};
