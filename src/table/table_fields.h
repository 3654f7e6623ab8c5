// DBTableFields: a table with one field object (field_object.h) bound to every field of its file.
//
// With a declared schema the field objects are members of a generated class (generated_tables.h) and
// handed in as two arrays: the plain fields and the text memo fields, each in declared order. Without
// one the table allocates the objects for whatever fields the file has. Either way fieldIndex maps a
// field number to its object: objects are bound in file order, each kind filling its array from the
// start; a binary memo (normalised type 'X') is a plain Field4.
//
// Construction binds everything or leaves the table unopened; there is no partly bound open table.
#pragma once

#include "table/field_object.h"
#include "table/table.h"

class DBTableFields : public DBTable {
 public:
  DBTableFields(DBTableDatabase* database, const char* name, unsigned options);
  DBTableFields(DBTableDatabase* database, const char* name, unsigned options,
                const FIELDDEF4* fields, const TAGDEF4* tags, Field4* fieldObjects,
                Field4memo* memoObjects);
  explicit DBTableFields(DBTableDatabase* database) : DBTable(database) {}
  ~DBTableFields() override;

  // Both arrays: kept (owned by the caller, who then calls buildFieldIndex). Neither: allocated for the
  // file's fields and bound. One without the other: "DBTableFields::DBTableFields: Invalid arguments"
  // and the file is closed. Nothing when the table is not open. Returns 0.
  int bindFieldObjects(Field4* fieldObjects, Field4memo* memoObjects);
  void buildFieldIndex();
  // Looks up every declared tag; at the first one missing the file is closed (unopened table).
  void bindTags(TAG4** tags, const TAGDEF4* descriptors);
  // Field i (0-based); an index not below fieldCount reports "Invalid Field Number" and gives entry 0.
  Field4& field(int i);
  int fieldCount() const { return fieldCount_; }
  // The class-level field-name variable of a generated class; null here.
  virtual const char* const* fieldNameVariable() { return nullptr; }

 protected:
  int bindOpenedFields(Field4* fieldObjects, Field4memo* memoObjects) override;

  bool ownsFieldObjects = false;
  Field4** fieldIndex = nullptr;  // owned array of fieldCount_ pointers
  Field4* fieldObjects = nullptr;
  Field4memo* memoObjects = nullptr;

 private:
  int fieldCount_ = 0;
};
