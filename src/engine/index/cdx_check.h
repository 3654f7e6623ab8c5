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
// Two ways to decide whether a tag holds the right entries. First the digests: while the leaves are
// walked every entry (key bytes and record number) is folded into an order-independent digest of
// the multiset of entries (the wrapping sum and the xor of a 64-bit hash seeded afresh for every
// check, and the count); the pass over the records folds the entries the records give the same way.
// A non-unique tag whose walk found no fault and whose two digests are equal holds exactly one
// entry for each record that passes its filter. A unique tag is folded the same way over the
// records its entries name (a bitmap of record numbers, one bit a record); the records it does not
// name are sorted, key only, and merged with a second walk of the tag's leaves, which tells which
// of their keys the tag lacks (allowed under any_holder, a fault under first_record) and whether
// one of them comes before the tag's holder of its key (a fault under first_record). When the
// digests differ, the walk found a fault, the keys of a unique tag are not strictly ascending or
// name a record twice or outside the table, or a bitmap would pass kMaxBitmapBytes, the tag is
// compared exactly: the keys the records give are sorted by the index-build sort and compared with
// the entries in order, and every difference is named. The report and its lines do not depend on
// the way taken (CDX4TAGREPORT::byDigest tells it). The digests accept a tag whose entries differ
// from what the records give only when two different multisets give equal 64-bit sums, equal
// 64-bit xors and equal counts under a seed the file cannot know: a chance of about 2^-64 or less
// per tag, far below that of an undetected fault of the disk or memory the check runs on, and it
// spares a sound index the sort of every key of every tag.
//
// Cost: the records are read once for up to 16 tags, the index once (a unique tag whose records
// share keys: its leaves twice); a tag that fails the digests costs a second pass over the records
// for the exact comparison. A caller that reads the table anyway hands its records in
// (index4checkBegin below), and the check of a sound index with up to 16 tags then reads no record
// itself. Memory stays bounded whatever the size of the files (a few megabytes,
// plus at most 10 bytes per block of the index for the map of which tag uses it, plus a bitmap of
// at most kMaxBitmapBytes per unique tag of the 16: 125 KB for a million records): the keys the records give are sorted by the index-build
// sort, which spools to a temporary file in the temporary directory (TEMP, TMP, TMPDIR, else the
// current directory) that has no name on disk and vanishes with the check, however it ends.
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
  // true: the digests proved the entries right (sound); false: the exact comparison decided, or
  // the tag's keys were not compared with the records at all.
  bool byDigest = false;
};

struct CDX4REPORT {
  std::vector<std::string> faults;  // faults of the file as a whole (header, tag list, free list)
  std::vector<CDX4TAGREPORT> tags;
  // The passes the check made over the table's records itself: none when the records a caller
  // handed in (index4checkRecord) decided every tag.
  int recordPasses = 0;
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

// How the entries of a tag are compared with the records (see the top of this file).
enum class CheckPath {
  digest_first,  // the digests, the exact comparison only for a tag they cannot prove sound
  exact_only,    // the exact comparison for every tag (same report, slower on a sound index)
};

// The largest bitmap of named records a unique tag may take (8 MB: 67,108,864 records); a larger
// table's unique tags are compared exactly.
inline constexpr long kMaxBitmapBytes = 8L << 20;

// Checks the index file at indexName against the open table data (read only: nothing is written).
// Returns 0 when the check ran (the report tells whether the file is sound), negative when the index
// file could not be read at all.
[[nodiscard]] int index4check(TABLE4* data, const char* indexName, CDX4REPORT* report,
                              UniqueRule unique = UniqueRule::any_holder,
                              CheckPath path = CheckPath::digest_first);

// The same check with the pass over the records made by the caller, who reads the table for a
// purpose of its own and would otherwise have it read twice. index4checkBegin reads the index's
// header and tag list and walks the first kTagsPerPass (16) tags' trees; the caller then reads
// every record of data, 1 .. d4recCount(data) in order, into data's record buffer (d4top and d4skip
// without an index, or d4go), and calls index4checkRecord after each read, before anything changes
// the buffer; index4checkEnd completes the check, reading the table itself for what the records
// handed in cannot decide (a tag the digests do not prove sound, the tags past the first sixteen;
// records handed in that were not every record in order leave every tag of the first sixteen to the
// exact comparison), and gives the report that index4check gives for the same files. The table stays open until
// the end. Begin: 0 and *check to be ended, or negative (the index file could not be read; *check
// is null). End: as index4check; the check is freed either way. A check given up before its end
// goes to index4checkAbandon.
struct CDX4CHECK;
[[nodiscard]] int index4checkBegin(TABLE4* data, const char* indexName, CDX4CHECK** check,
                                   UniqueRule unique = UniqueRule::any_holder,
                                   CheckPath path = CheckPath::digest_first);
void index4checkRecord(CDX4CHECK* check);
[[nodiscard]] int index4checkEnd(CDX4CHECK* check, CDX4REPORT* report);
void index4checkAbandon(CDX4CHECK* check);

// One line per tag and a summary line last.
std::vector<std::string> index4checkLines(const CDX4REPORT& report);
