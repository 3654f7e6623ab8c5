// Whether a table's files, copied whole, hold the bytes that a copy made record by record would
// write -- and the header fields such a whole copy must then take over from the new table.
//
// The scratch table the compaction writes is already what the record by record copy makes of it:
// every record live, every date repaired, every memo written in record order into a fresh memo
// file, each with the type and the length it had. Copying that table record by record again writes
// the same bytes, except for the date of the last update in the data file's header. So the install
// may copy both files whole and stamp the date -- but only after one sequential pass over both
// files showed that the record copy would indeed write these bytes:
//
//   - the data file: the header equals that of the table the record copy creates (the source's own
//     layout) in all but the date (bytes 1 to 3), the records fill the file up to the same end
//     bytes that the new table has after its header, and the record count says how many there are;
//   - every record is live (first byte blank), and each date field reads the same after repair;
//   - each memo field either holds exactly what the record copy writes for no memo (blanks, or zero
//     in a four-byte reference) or refers to the next memo of the memo file, which starts right
//     after the header or the memo before, has a length (0 included) that stays inside the file,
//     and whose last block is zero after the contents. Its type may be any: the record copy writes
//     the type it reads, and a memo of length 0 as one of its own, so the block header it writes is
//     the one it read, byte for byte;
//   - the memo file's header equals that of the new table's memo file but for the next free block,
//     which is the end of the last memo; the file ends there (or with the new file's length when
//     there are no memos).
//
// Anything else (a deleted record, an unreadable or out-of-order memo, a different layout) answers
// "not the same", and the caller leaves the copy to the record path. Nothing here reports a
// message; only dfile4blockStamp writes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

struct TABLE4;

// What the checks need to know of the source table, taken while the engine has it open.
struct DATA4BLOCKSHAPE {
  std::vector<int> memoOffsets, memoLengths;  // memo fields ('M'), their offsets and widths
  std::vector<int> dateOffsets;               // date fields, eight characters wide
  bool otherMemo = false;                     // a memo-like field the record copy does not move
  std::uint64_t headerLen = 0, recWidth = 0, count = 0;
  int blockSize = 0;               // memo block size; 0 without a memo file
  std::string dataPath, memoPath;  // memoPath empty without a memo file
};

// Takes the shape of the open table. True; false when the table cannot be judged (a negative record
// count, a file without a name).
bool d4blockShape(TABLE4* table, DATA4BLOCKSHAPE* shape);

// Whether a table of this shape can be copied whole at all: its memo fields are text memos ('M')
// only, and a table with memo fields has a memo file with a block size.
bool d4blockShapeFits(const DATA4BLOCKSHAPE& shape);

// The source's files, opened for reading by the caller, with their lengths.
struct DATA4BLOCKFILES {
  PlatFile* data = nullptr;
  PlatFile* memo = nullptr;  // null without a memo file
  std::uint64_t dataLen = 0, memoLen = 0;
};

// The pass over the records and, alongside, the memo chain.
struct DATA4BLOCKSCAN {
  void (*repairDate)(char* date) = nullptr;  // the repair the record copy gives every date field
  bool (*step)(void* context) = nullptr;     // called before each record; false stops the pass
  void* stepContext = nullptr;
  std::uint64_t nextBlock = 0;  // out: the block after the last memo
  bool anyMemo = false;         // out: some record refers to a memo
};

enum class Block4Scan { same, notSame, stopped };

// Reads every record once and follows the memo chain: same when each record and memo is as the
// record copy writes it; stopped when scan->step asked to stop.
Block4Scan dfile4blockScan(const DATA4BLOCKSHAPE& shape, const DATA4BLOCKFILES& files,
                           DATA4BLOCKSCAN* scan);

// Whether the source data file's header and end bytes (after the records) are those of the new data
// file `fresh` (its whole bytes, as the record copy created it) in all but the date and the
// whole-copy mark.
bool dfile4blockSameData(const DATA4BLOCKSHAPE& shape, const DATA4BLOCKFILES& files,
                         const std::vector<std::uint8_t>& fresh);

// Whether the source memo file's header and length are those of the new memo file `fresh` but for
// the next free block, which the scan found.
bool dfile4blockSameMemo(const DATA4BLOCKSHAPE& shape, const DATA4BLOCKFILES& files,
                         const DATA4BLOCKSCAN& scan, const std::vector<std::uint8_t>& fresh);

// After the data file was copied whole into `target`: writes the new table's date of the last
// update and its reserved bytes of the whole-copy mark (from `fresh`, its bytes as created) over
// those copied from the source.
PlatErr dfile4blockStamp(PlatFile* target, const std::vector<std::uint8_t>& fresh);
