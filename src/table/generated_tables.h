// Generated table classes: one per table and schema version, named after the table, the four parts
// of the schema's version and "Class". Each derives from a companion "_Fields" class that holds the
// field objects under the field names (plain fields, then text memos, then tag pointers, each in
// declared order) and from DBTableFields. Constructing one with options opens the table and checks
// its fields against the schema; with dbtable::kNoIndex no tags are looked up (and no index is
// opened).
#pragma once

#include "engine/engine.h"
#include "table/table_fields.h"

// indexing.dbf: the state of an interrupted repair. One field, STATE N(10,0); no tags.
class Indexing_1_2_0_0Class_Fields {
 public:
  Field4 fields_[1];  // the plain fields in declared order, handed to the binding as an array
  Field4& STATE = fields_[0];
};

class Indexing_1_2_0_0Class : public Indexing_1_2_0_0Class_Fields, public DBTableFields {
 public:
  static const char* const kFileName;      // "indexing.dbf"
  static const FIELDDEF4 kFields[];
  static const TAGDEF4 kTags[];
  static const char* const kFieldName;     // "STATE"

  Indexing_1_2_0_0Class(DBTableDatabase* database, unsigned options);
  explicit Indexing_1_2_0_0Class(DBTableDatabase* database);  // unopened; see open()
  [[nodiscard]] int open(unsigned options);
  const char* const* fieldNameVariable() override { return &kFieldName; }
};

// Versions.dbf: per program the version of the database structure it last established.
class Versions_2_7_2_0Class_Fields {
 public:
  Field4 fields_[3];  // the plain fields in declared order, handed to the binding as an array
  Field4& PROGID = fields_[0];   // C(2)
  Field4& VERSION = fields_[1];  // C(15) "%u.%u.%u.%u"
  Field4& CHECK = fields_[2];    // C(15) check value of VERSION
};

class Versions_2_7_2_0Class : public Versions_2_7_2_0Class_Fields, public DBTableFields {
 public:
  static const char* const kFileName;  // "Versions.dbf"
  static const FIELDDEF4 kFields[];
  static const TAGDEF4 kTags[];

  Versions_2_7_2_0Class(DBTableDatabase* database, unsigned options);
  explicit Versions_2_7_2_0Class(DBTableDatabase* database);  // unopened; see open()
  [[nodiscard]] int open(unsigned options);
};
