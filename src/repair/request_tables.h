// The tables of the request module that the repair rebuilds, in the order it rebuilds them, and the
// tags of their new indexes.
//
// Every filter leaves out record 1 and deleted records: record 1 of a request table is a header
// record of the request module and is never indexed. The status tags of logs.dbf all have the key
// STATUS and differ in their filters; they are listed in the module's order, which is not the order
// of their status values (9 comes before 7, 6 and 8).
#pragma once

#include "engine/engine.h"

struct RequestTable {
  const char* name;      // file name in the database directory
  const TAGDEF4* tags;   // tag descriptors, ended by one with a null name
  int tagCount;
};

inline constexpr int kRequestTableCount = 2;
extern const RequestTable kRequestTables[kRequestTableCount];

extern const TAGDEF4 kAccountsTags[];  // 2 tags: KEY, CONTACTKEY (unique, duplicates skipped)
extern const TAGDEF4 kLogsTags[];      // 12 tags: KEY (unique), STATUS and ten status filters
