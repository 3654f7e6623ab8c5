// Field objects: a field of the current record as a Str4 (str4.h). Field4 is the field's bytes in the
// record buffer of its data handle, fixed at the field's length; Field4memo is a memo field's contents,
// whose length can change. Assigning through either marks the record changed, so the engine writes it
// before the handle moves; a Field4 also insists on the record lock when the context requires one.
//
// A field object is unbound (null field) until a table binds it (table_fields.h). Operations on an
// unbound object report -970 "Data Structure Corrupt or not Initialized" (markChanged, checkWritable)
// or -935 (the accessors) and change nothing.
#pragma once

#include "table/str4.h"

struct FIELDREF4;

class Field4 : public Str4 {
 public:
  Field4() : field_(nullptr) {}
  explicit Field4(FIELDREF4* field) : field_(field) {}
  FIELDREF4* field() const { return field_; }
  void bind(FIELDREF4* field) { field_ = field; }

  void markChanged() override;     // d4changed: also the lock check of the context
  int decimalCount() override;     // the field's decimals
  unsigned length() override;      // the field's length
  int checkWritable() override;    // nonzero (after reporting -50) when a lock is required and absent
  unsigned capacity() override { return length(); }
  const char* chars() override;    // the bytes in the record buffer
  char* writableChars() override;
  // Binary numbers ('I', 'B') as their decimal text; any other type: the bytes (at most 256),
  // NUL-terminated in the process-wide buffer.
  const char* cString() override;
  [[nodiscard]] int resize(unsigned) override { return -1; }  // a field's length is fixed
  [[nodiscard]] int reserve(unsigned) override { return -1; }

 protected:
  FIELDREF4* field_;  // not owned; the engine's field of the table's data handle
};

class Field4memo : public Field4 {
 public:
  Field4memo() = default;
  explicit Field4memo(FIELDREF4* field) : Field4(field) {}

  void markChanged() override;   // record changed (without the lock check) and memo changed
  unsigned length() override;    // the memo's length, reading it when not yet loaded
  unsigned capacity() override { return length(); }
  const char* chars() override;  // the memo's contents
  char* writableChars() override;
  const char* cString() override;
  [[nodiscard]] int resize(unsigned n) override;  // the memo's length becomes n, keeping its contents
  [[nodiscard]] int reserve(unsigned) override { return -1; }
};
