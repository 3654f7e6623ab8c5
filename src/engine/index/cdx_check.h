// The index checker: reads a compound index file block by block on its own (headers and block
// decoding only, no tag operations) and compares every tag with the keys its table's records give.
//
// Checked: the header at offset 0 and the tag list (distinct names in order, header offsets); every
// tag's header; every block of every tag: attributes (root, leaf, branch at the right levels),
// sibling links at every level, leaf bit widths, masks, entry encoding and free bytes; keys in
// ascending order with ties by record number; every branch entry equal to the last key and record
// number of its child; blocks used twice or on the free list; and that the tag holds exactly the
// keys of the records that pass its filter: a non-unique tag exactly one entry for every such
// record, a unique tag under its unique rule (UniqueRule below). An entry for a record number
// outside the table is named so.
//
// Cost: the records are read once for up to 16 tags, the index once. Memory stays bounded whatever
// the size of the files (a few megabytes, plus 2 bytes per block of the index): the keys the
// records give are sorted by the index-build sort, which spools to a temporary file in the
// temporary directory (TEMP, TMP, TMPDIR, else the current directory) that has no name on disk and
// vanishes with the check, however it ends.
#pragma once

#include <string>
#include <vector>

struct TABLE4;

struct CDX4TAGREPORT {
  std::string name;
  // The tag's definition as its header gives it. defined is false when the header could not be
  // read (its offset or its expression texts lie outside the file); the fields below are then
  // empty.
  bool defined = false;
  std::string expression;  // key expression text, as stored
  std::string filter;      // filter expression text; empty when the tag has no filter
  bool unique = false;     // unique: one entry per key
  bool candidate = false;  // candidate: duplicate keys are refused, every record has its entry
  bool descending = false;
  long keys = 0;                    // keys found in the leaves
  long expected = -1;               // keys the records give; -1 when they could not be computed
  // A unique tag checked under UniqueRule::any_holder: keys the records give may be absent, so
  // `expected` (the distinct keys of the records) is the most the tag may hold, not what it must.
  bool keysMayLack = false;
  int levels = 0;
  std::vector<std::string> faults;  // empty: the tag is sound
};

struct CDX4REPORT {
  std::vector<std::string> faults;  // faults of the file as a whole (header, tag list, free list)
  std::vector<CDX4TAGREPORT> tags;
  bool ok() const;
};

// What a unique tag (one entry per key) must hold. Under both rules every entry names a record that
// passes the filter and has the entry's key, and no key has a second entry.
enum class UniqueRule {
  // The rule of a tag that ordinary key maintenance keeps: a key the records give may be absent.
  // Adding a key skips it when the key is already there, and when the record holding a key changes
  // its key, no other record with the old key is brought back in; so the holder need not be the
  // first record with its key, and a key that other records still share can be gone.
  any_holder,
  // The rule of a tag just built from the records: exactly one entry for each distinct key the
  // records give, naming the first (smallest) record that has it.
  first_record,
};

// Checks the index file at indexName against the open table data (read only: nothing is written).
// Returns 0 when the check ran (the report tells whether the file is sound), negative when the index
// file could not be read at all.
[[nodiscard]] int index4check(TABLE4* data, const char* indexName, CDX4REPORT* report,
                              UniqueRule unique = UniqueRule::any_holder);

// One line per tag and a summary line last.
std::vector<std::string> index4checkLines(const CDX4REPORT& report);
