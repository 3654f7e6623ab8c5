// CODE4, the engine context. Every engine operation works inside one context: it carries the settings
// that steer opening, creating, locking and error handling, the current error state, the lists of open
// data files and handles, the context's memory pools and its work buffers. A context is usable from
// code4init until code4shutdown; one thread uses it at a time.
//
// Error state. Once errorCode is negative the context is in the error state: every engine operation
// given the context returns kErrUnacknowledged (-1410) at once, raising nothing and changing nothing, until a
// caller sets errorCode back to 0 (code4inError tells). Quiet open and create failures leave the
// positive conditions 70 and 60 in errorCode for the caller to inspect; they are not the error state.
#pragma once

#include <cstddef>

#include "engine/error4.h"
#include "engine/util4.h"

struct TABLE4;
struct TABLEFILE4;

// lockRetries: retry without limit.
inline constexpr int WAIT4EVER = -1;

using RECORD4CALLBACK = void (*)(CODE4* c4);
// Closes one data handle (d4close); installed by the data-file layer when it opens a handle, so that
// code4closeAll and code4shutdown can close whatever the layers above this one have opened.
using DATA4CLOSE = int (*)(TABLE4* data);

inline constexpr std::size_t kCode4DateFormatSize = 20;  // date picture, terminator included
inline constexpr std::size_t kCode4IndexExtensionSize = 4;

struct CODE4 {
  // --- settings, in their fixed order; code4init gives the defaults ----------------------------------
  int autoOpen;                  // 1: opening a data file also opens its production index
  signed char shareMode;         // 0 others read and write; 1 exclusive; 2 others only read
  int readOnly;                  // 0: open files for reading and writing; 1 reading only
  unsigned char noOverwrite;     // 1: creating a file that exists fails
  int reportOpenErrors;          // 1: a failed open raises; 0: errorCode 70 and result 70, quietly
  int reportCreateErrors;        // 1: a failed create raises -20; 0: errorCode 60, result 60
  int reportFieldNameErrors;     // 1: an unknown field name raises -210
  int reportReadErrors;          // 1: going to a record beyond the end raises -70
  int reportSkipErrors;          // 1: skipping from an invalid record raises -910
  int reportExprErrors;          // 1: a failed expression parse is raised with the expression text
  int reportTagNameErrors;       // 1: an unknown tag name raises -330
  int verifyReads;               // 1: index block reads are checked against their parent
  int defaultCollation;          // collation of new tags: 0 machine order, 1 general
  int memoExprLength;            // length of a memo field read in a non-tag expression
  int quietErrors;               // non-zero: the built-in error box shows nothing
  int lockRetries;               // attempts per byte-range lock; WAIT4EVER without limit; 0 as 1
  int lockRetryDelay;            // pause between lock attempts, in units of 10 ms
  short unlockAuto;              // before a new lock release: 0 nothing, 1 all, 2 same data file
  int requireRecordLock;         // 1: changing a field of an unlocked record raises -50
  short refuseDuplicateOpen;     // 1: opening an open data file raises -69; 0 shares it
  short errDefaultUnique;        // duplicate-key handling of unique tags without their own
  short fileFormatLevel;         // table format generation for creation; 30 the extended layout
  unsigned char tableCodePage;   // code-page byte (header offset 29) of new data files
  int memoBlockSize;             // block size of new memo files; below 33 becomes 33
  int createdFilesTemporary;     // 1: created files are removed on close; unnamed ones go to TEMP
  int flushEachWrite;            // 1: every file write is followed by a flush
  unsigned char binaryFieldsAnywhere;  // 1: type B on open in classic files, type W on create
  int lockRegionHigh;            // high 32 bits of every lock offset (0: the classic regions)
  unsigned char lockBeforeRead;  // 1: lock a record (and its memo) before reading it
  int memoryPercent;             // share of free memory the optimisation layer may take
  int optimisationOff;           // 1: the optimisation layer never starts by itself
  int openWritesRepairs;         // 1: an exclusive open writes its record-count repair to the file;
                                 // 0: it repairs only what it reads, the file stays as it is
  ERROR4HOOK errorHook;          // called for every raised error; none: the built-in box
  RECORD4CALLBACK recordCallback;  // called once per record while an index is built
  int errorCode;                 // current error code; negative: the error state
  int errorLocation;             // location of the last raised error (also d4skip's count)

  // --- memory pools: start and growth counts (units), then the pools (created on first use) ---------
  int memStartData, memExpandData;          // TABLE4 handles
  int memStartDataFile, memExpandDataFile;  // TABLEFILE4 data files
  int memStartIndex, memExpandIndex;        // open index files
  int memStartTag, memExpandTag;            // tags of a handle and their trees
  int memStartBlock, memExpandBlock;        // index blocks in memory
  int memStartLock, memExpandLock;          // record-lock nodes and lock requests
  int memStartOther, memExpandOther;        // anything else
  POOL4* dataPool;
  POOL4* dataFilePool;
  POOL4* indexPool;
  POOL4* indexFilePool;
  POOL4* tagPool;
  POOL4* tagFilePool;
  POOL4* blockPool;
  POOL4* lockPool;
  POOL4* lockRequestPool;
  POOL4* otherPool;

  // --- byte sizes --------------------------------------------------------------------------------------
  unsigned sortBufferSize;   // sort spool buffer and record read buffer of index builds (4096)
  unsigned sortChunkSize;    // memory chunk of the index-build sort (61440)
  unsigned optBufferSize;    // optimisation layer: buffer (32768)
  unsigned optBlockSize;     // optimisation layer: block (1024)
  unsigned optMemoryMax;     // optimisation layer: most memory (983040)
  int optimize;              // read optimisation for newly opened files (layer never active here)
  int optimizeWrite;         // write optimisation for newly created files (layer never active here)

  // --- state ---------------------------------------------------------------------------------------------
  int initialized = 0;       // 1 after code4init, 0 after code4shutdown (0 in any new CODE4, so that
                             // code4init can tell a live context from fresh memory)
  RING4 dataFileList;        // TABLEFILE4s open in this context (their first member is the link)
  RING4 dataList;            // TABLE4 handles open in this context (their first member is the link)
  RING4 optFileList;         // files of the optimisation layer (always empty here)
  RING4 lockRequests;        // pending lock requests of the context's handles
  DATA4CLOSE closeData;      // how code4closeAll closes a handle of dataList; set by the data layer
  int handleSerial;          // last serial number given to a data handle
  char* workBuf;             // expression entry list and evaluation results, field texts
  std::size_t workBufLen;
  char* keyBuf;              // index keys built by the expression layer
  std::size_t keyBufLen;
  char* fieldBuf;            // texts handed out by field conversions (at least 21 bytes when used)
  std::size_t fieldBufLen;
  char dateFormat[kCode4DateFormatSize];  // date picture, "MM/DD/YY" after code4init
  char indexExtension[kCode4IndexExtensionSize];  // "" means "CDX"
  int pageNo;                // page counter of the expression function PAGENO
  int lockedKind;            // after a refused lock: -1 file, 0 append, -2 some record, else record
  const char* lockedAlias;   // after a refused lock: alias of the handle that holds it
  // Keep a pointer-sized member last: code4init zero-fills sizeof(CODE4) bytes of objects that derive
  // from CODE4, so it must have no tail padding (code4.cpp checks).
};

// Process-wide: the number of initialised contexts. The first code4init starts the memory manager,
// the last code4shutdown stops it.
extern int contextCount;

// Zero-fills the context and gives it its defaults. Returns 0; a null context raises -930 and
// returns -930; a context that is already initialised is refused with -930 and left as it is.
[[nodiscard]] int code4init(CODE4* c4);
// Closes every data handle of the context (closeData per handle of dataList). Returns the context's
// errorCode when negative, else 0. A null context raises -935.
[[nodiscard]] int code4closeAll(CODE4* c4);
// Ends the context: clears errorCode, closes every data handle, releases the context's pools and work
// buffers, clears the initialised marker; the last context to end also stops the memory manager.
// Returns the error code the context had before; 0 (and nothing) when it is not initialised.
// Clears lastHookContext when it names this context.
[[nodiscard]] int code4shutdown(CODE4* c4);
// Copies a date picture into the context. -935 for null arguments; -930 (raised) when it has more
// than kCode4DateFormatSize - 1 characters; -1410 in the error state.
[[nodiscard]] int code4dateFormatSet(CODE4* c4, const char* picture);
// The index-file extension in use: the context's setting, "CDX" when unset.
const char* code4indexExtension(const CODE4* c4);

// The context is in the error state: operations refuse work with kErrUnacknowledged.
inline bool code4inError(const CODE4* c4) { return c4->errorCode < 0; }
