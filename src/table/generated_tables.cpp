// The schemas of the generated table classes and their construction.
#include "table/generated_tables.h"

namespace {

// Where the memo members start: right after the plain fields. These schemas have no text memos, so
// the binding is handed a valid address that it never uses (the schema check rejects a file with a
// memo field before anything is bound).
Field4memo* memoStart(Field4* plain, int count) { return reinterpret_cast<Field4memo*>(plain + count); }
}  // namespace

// --- indexing.dbf ------------------------------------------------------------------------------------

const char* const Indexing_1_2_0_0Class::kFileName = "indexing.dbf";
const char* const Indexing_1_2_0_0Class::kFieldName = "STATE";
const FIELDDEF4 Indexing_1_2_0_0Class::kFields[] = {
    {"STATE", 'N', 10, 0, 0},
    {nullptr, 0, 0, 0, 0},
};
const TAGDEF4 Indexing_1_2_0_0Class::kTags[] = {
    {nullptr, nullptr, nullptr, 0, 0},
};

Indexing_1_2_0_0Class::Indexing_1_2_0_0Class(DBTableDatabase* db, unsigned options)
    : DBTableFields(db, kFileName, options, kFields, kTags, fields_,
                    memoStart(fields_, 1)) {
  buildFieldIndex();
  if ((options & dbtable::kNoIndex) == 0) bindTags(nullptr, kTags);
}

Indexing_1_2_0_0Class::Indexing_1_2_0_0Class(DBTableDatabase* db) : DBTableFields(db) {}

int Indexing_1_2_0_0Class::open(unsigned options) {
  const int rc = DBTable::open(kFileName, options, kFields, kTags, fields_,
                               memoStart(fields_, 1));
  if (rc != 0) return rc;
  buildFieldIndex();
  if ((options & dbtable::kNoIndex) == 0) bindTags(nullptr, kTags);
  return 0;
}

// --- Versions.dbf ------------------------------------------------------------------------------------

const char* const Versions_2_7_2_0Class::kFileName = "Versions.dbf";
const FIELDDEF4 Versions_2_7_2_0Class::kFields[] = {
    {"PROGID", 'C', 2, 0, 0},
    {"VERSION", 'C', 15, 0, 0},
    {"CHECK", 'C', 15, 0, 0},
    {nullptr, 0, 0, 0, 0},
};
const TAGDEF4 Versions_2_7_2_0Class::kTags[] = {
    {nullptr, nullptr, nullptr, 0, 0},
};

Versions_2_7_2_0Class::Versions_2_7_2_0Class(DBTableDatabase* db, unsigned options)
    : DBTableFields(db, kFileName, options, kFields, kTags, fields_,
                    memoStart(fields_, 3)) {
  buildFieldIndex();
  if ((options & dbtable::kNoIndex) == 0) bindTags(nullptr, kTags);
}

Versions_2_7_2_0Class::Versions_2_7_2_0Class(DBTableDatabase* db) : DBTableFields(db) {}

int Versions_2_7_2_0Class::open(unsigned options) {
  const int rc = DBTable::open(kFileName, options, kFields, kTags, fields_,
                               memoStart(fields_, 3));
  if (rc != 0) return rc;
  buildFieldIndex();
  if ((options & dbtable::kNoIndex) == 0) bindTags(nullptr, kTags);
  return 0;
}
