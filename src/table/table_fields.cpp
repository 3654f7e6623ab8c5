// Binding field objects to the fields of an open table.
#include "table/table_fields.h"

#include <new>

#include "app/db_session.h"
#include "engine/engine.h"
#include "table/table_database.h"

namespace {
// A text memo gets a Field4memo; everything else, binary memos included, a plain Field4.
bool isTextMemo(FIELDREF4* f) { return f->type == 'M' && f->binary != 1; }
}  // namespace

// The result is discarded; when the base constructor leaves the table unopened (data null),
// bindFieldObjects returns at once and nothing is allocated or bound.
DBTableFields::DBTableFields(DBTableDatabase* db, const char* name, unsigned options)
    : DBTable(db, name, options) {
  (void)bindFieldObjects(nullptr, nullptr);
}

DBTableFields::DBTableFields(DBTableDatabase* db, const char* name, unsigned options,
                             const FIELDDEF4* fields, const TAGDEF4* tags, Field4* fieldArray,
                             Field4memo* memoArray)
    : DBTable(db, name, options, fields, tags) {
  (void)bindFieldObjects(fieldArray, memoArray);
}

// Object arrays are freed only when this table allocated them; arrays handed in by a generated
// class stay with their owner. fieldIndex is always this table's own.
DBTableFields::~DBTableFields() {
  if (ownsFieldObjects) {
    delete[] fieldObjects;
    delete[] memoObjects;
  }
  delete[] fieldIndex;
}

int DBTableFields::bindOpenedFields(Field4* fieldArray, Field4memo* memoArray) {
  return bindFieldObjects(fieldArray, memoArray);
}

int DBTableFields::bindFieldObjects(Field4* fieldArray, Field4memo* memoArray) {
  if (data == nullptr) return 0;
  fieldCount_ = d4numFields(data);
  // Caller-supplied arrays are only stored here: buildFieldIndex is not called, so the caller must
  // call it before field() is used.
  if (fieldArray != nullptr && memoArray != nullptr) {
    ownsFieldObjects = false;
    fieldObjects = fieldArray;
    memoObjects = memoArray;
    return 0;
  }
  if (fieldArray != nullptr || memoArray != nullptr) {
    session()->InternalError("DBTableFields::DBTableFields: Invalid arguments", nullptr);
    closeData();
    return 0;
  }
  // Counts the text memos so each array can be sized. For example, 5 fields of which 2 are text
  // memos give 3 Field4 and 2 Field4memo; a count of zero leaves that pointer null.
  int memos = 0;
  for (int j = 1; j <= fieldCount_; ++j) {
    if (isTextMemo(d4fieldJ(data, j))) ++memos;
  }
  const int plain = fieldCount_ - memos;
  ownsFieldObjects = true;
  fieldObjects = plain > 0 ? new Field4[plain] : nullptr;
  memoObjects = memos > 0 ? new Field4memo[memos] : nullptr;
  buildFieldIndex();
  return 0;
}

void DBTableFields::buildFieldIndex() {
  if (data == nullptr) return;
  delete[] fieldIndex;
  // Allocates at least one entry so the index is never a zero-length array; the trailing () sets
  // every entry to null.
  fieldIndex = new Field4*[fieldCount_ > 0 ? fieldCount_ : 1]();
  int nextPlain = 0;
  int nextMemo = 0;
  for (int j = 1; j <= fieldCount_; ++j) {
    FIELDREF4* f = d4fieldJ(data, j);
    // Objects are taken in file order from the array matching the field's kind. For fields C, M, N
    // the index becomes plain[0], memo[0], plain[1]. This relies on the arrays having been sized
    // with the same isTextMemo split.
    Field4* object = isTextMemo(f) ? &memoObjects[nextMemo++] : &fieldObjects[nextPlain++];
    object->bind(f);
    fieldIndex[j - 1] = object;
  }
}

void DBTableFields::bindTags(TAG4** tags, const TAGDEF4* descriptors) {
  if (data == nullptr || descriptors == nullptr) return;
  // The descriptor list ends at the first entry with a null name; tags must have one slot per
  // descriptor before it.
  for (int i = 0; descriptors[i].name != nullptr; ++i) {
    tags[i] = d4tag(data, descriptors[i].name);  // reports -330 itself when the context asks for it
    if (tags[i] == nullptr) {  // an index without a declared tag counts as a missing table
      closeData();
      return;
    }
  }
}

Field4& DBTableFields::field(int i) {
  if (i < 0 || i >= fieldCount_) {
    session()->InternalError("Invalid Field Number", nullptr);
    i = 0;
  }
  return *fieldIndex[i];
}
