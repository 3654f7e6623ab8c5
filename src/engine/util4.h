// The engine's small shared services: bounded string copy, file-name handling, the intrusive circular
// list RING4, zero-filled allocation that reports failures in the context, and the pooled allocator
// POOL4 from which the engine takes its handles, tags, lock nodes and other small structures.
//
// File names. A name is absolute when it begins with "/"; there are no drive letters. The engine keeps
// every name it remembers upper-cased (the platform layer finds the file on disk whatever its case),
// so each routine below that produces a name upper-cases it. A name buffer holds at most
// kU4nameMax bytes including its terminator unless the routine says otherwise; every routine that
// writes a name takes the size of its output buffer and never writes past it.
#pragma once

#include <cstddef>
#include <cstdint>

struct CODE4;

// --- names ---------------------------------------------------------------------------------------

inline constexpr unsigned kU4nameMax = 258;         // longest full name, terminator included
inline constexpr unsigned kU4nameBuildMax = 255;    // u4nameBuild results, terminator included
inline constexpr unsigned kU4nameDirectoryMax = 243;  // longest directory prefix (characters)

// Copies at most n - 1 characters of src into dst, stopping after src's terminator, and always
// terminates dst. Returns the number of characters copied (the terminator not counted).
// n == 0 raises -930 (no context) and returns 0; a null dst or src raises -935 and returns 0.
unsigned u4ncpy(char* dst, const char* src, unsigned n);

// Adds or replaces the extension of the name in place. Trailing blanks are removed first. The
// extension is the part of the last path component from its last "." on (a "." in a directory
// does not count). When the name has one and replace is 0, the name is only upper-cased; otherwise
// "." and ext (a leading "." of ext skipped) are written at the existing "." or at the end. The whole
// name is upper-cased. Returns 0; -935 for a null name or ext and -930 when the result would not fit
// in size bytes (the name is then unchanged).
[[nodiscard]] int u4nameExt(char* name, unsigned size, const char* ext, int replace);

// The full path of name, upper-cased: an absolute name as it stands, a relative one below the current
// directory; "." components and empty components are dropped, ".." removes the component before it.
// Returns 0; -935 for null arguments; -930 when ".." climbs above the root, the current directory
// cannot be had, or the result has more than kU4nameMax - 1 characters or does not fit in size
// bytes. On failure out is an empty string (when size > 0).
[[nodiscard]] int u4nameCurrent(char* out, unsigned size, const char* name);

// Copies a piece of name into out, upper-cased: from the start (withPath) or from after the last
// "/"; up to the end (withExt) or up to the extension's "." (the last "." of the last component).
// Cut to size - 1 characters. A null argument raises -935 and leaves out empty (when given).
void u4namePiece(char* out, unsigned size, const char* name, int withPath, int withExt);

// The directory prefix of name through its last "/", upper-cased; empty when there is none.
// Returns its length. A prefix longer than kU4nameDirectoryMax characters or than size - 1 raises
// -930 and gives an empty out and -930; null arguments raise -935.
[[nodiscard]] int u4nameDirectory(char* out, unsigned size, const char* name);

// The characters after the first "." of the name's last component, at most 3, upper-cased, written to
// out WITHOUT a terminator (out's first 3 bytes are zeroed first; out must hold 3 bytes). Returns
// their count. A null name raises -930 and returns -930; a null out raises -935.
[[nodiscard]] int u4nameRetExt(char* out, const char* name);

// Composes drive, directory and name into out. An absolute name stands alone. Otherwise: the drive
// (only when it has exactly two characters; this platform has no drives, so callers pass null), the
// directory as given, a "/" unless the text is empty or already ends with one, and the name. An empty
// (or null) directory leaves the name relative, naming a file in the current directory. The result is
// cut to fit min(size, kU4nameBuildMax) bytes. A null out or name raises -935 (out left as it was).
void u4nameBuild(char* out, unsigned size, const char* drive, const char* directory,
                 const char* name);

// The value of the environment variable, or null when it is not set. A null name raises -935.
// The text belongs to the environment: copy it before the environment can change.
const char* u4environ(const char* variable);

// Letter (ASCII), digit or "_".
bool c4isNameChar(char c);

// --- RING4: the intrusive circular list ------------------------------------------------------------
//
// A node starts with a RINGLINK4. The nodes form a circle: the first node is the last node's next.
// An empty list has a null lastNode. `selected` is a cursor that removals keep valid. All O(1).

struct RINGLINK4 {
  RINGLINK4* next;
  RINGLINK4* prev;
};

struct RING4 {
  RINGLINK4* lastNode;  // null when empty
  RINGLINK4* selected;  // cursor; null when none
  std::int32_t count;
};

// Links node after anchor; into an empty list node becomes the only node (anchor ignored). When
// anchor was the last node (or is null), node becomes the last node. Count + 1.
// REQUIRES: node is in no list; anchor, when given, is in this list.
void l4addAfter(RING4* list, void* anchor, void* node);
// Appends node as the new last node.
void l4add(RING4* list, void* node);
// Removes and returns the last node (null for an empty list); the new last node is the previous one.
// A popped node that was selected leaves the previous node selected (null when it was alone).
void* l4pop(RING4* list);
// Unlinks node. When node was selected, its previous node becomes selected (null when it was alone);
// when it was the last node, its previous node becomes the last. Count - 1.
// REQUIRES: node is in this list. A null list or node does nothing.
void l4remove(RING4* list, void* node);
// Iteration: l4first, then l4next until it returns null (after the last node); backwards l4last and
// l4prev. l4next of a null node is l4first, l4prev of a null node l4last.
void* l4first(const RING4* list);
void* l4last(const RING4* list);
void* l4next(const RING4* list, const void* node);
void* l4prev(const RING4* list, const void* node);
inline void l4init(RING4* list) { *list = RING4{nullptr, nullptr, 0}; }

// --- allocation --------------------------------------------------------------------------------------

// Zero-filled memory of size bytes from the C library, released with u4free. size 0 raises -930 at
// the "zero parameter" condition and returns null. An allocation failure returns null without raising.
void* u4allocZero(CODE4* c4, std::size_t size);
// u4allocZero that reports a failure: sets the context's errorCode to -920 and raises -920.
void* u4allocErDefault(CODE4* c4, std::size_t size);
// Makes the growable buffer at least wanted bytes long: nothing when size >= wanted; otherwise a new
// zero-filled buffer of wanted bytes receives the old size bytes, the old buffer is freed, buffer and
// size are updated. Returns 0; -920 (raised) when the allocation fails, buffer and size unchanged;
// -930 (raised) for a null buffer with a nonzero size.
[[nodiscard]] int u4allocAgainDefault(CODE4* c4, char*& buffer, std::size_t& size,
                                      std::size_t wanted);
void u4free(void* p);  // null is allowed

// Test seam: the nth allocation from now (u4allocZero, pool chunks and header blocks) fails once;
// 0 switches it off. u4allocTestFired tells whether it fired since the last call, and clears that.
// u4allocTestLastSize is the size asked for by the last such allocation, failed or not.
void u4allocTestFail(int nth);
bool u4allocTestFired();
std::size_t u4allocTestLastSize();

// --- POOL4: pools of fixed-size units ----------------------------------------------------------------
//
// A pool hands out zero-filled units of one size. Units come from chunks: one allocation holding a
// RINGLINK4 and `start` units (the first chunk) or `expand` units (every later one). A free unit keeps
// its own RINGLINK4 in its first bytes, so a unit is at least sizeof(RINGLINK4) bytes; unit sizes are
// rounded up to a multiple of kPool4Align so that every unit is aligned for pointers, 64-bit integers
// and doubles. Chunks are released only when the pool is released (or at mem4stop).
//
// A shared pool is found by unit size and counts its creators (`users`); a private pool (users -1)
// belongs to one creator. Pool headers come from blocks of ten, kept on a free list when not in use.
// One process-wide lock guards every pool operation, so pools may be shared between threads.

inline constexpr std::uint32_t kPool4Align = 8;
inline constexpr int kPool4HeadersPerBlock = 10;

struct POOL4 {
  RINGLINK4 link;            // membership in the process-wide pool list (or the free header list)
  RING4 chunks;              // the pool's chunks
  RING4 freeUnits;           // units not handed out
  std::uint32_t start;       // units in the first chunk
  std::uint32_t unitSize;    // bytes per unit (rounded, at least sizeof(RINGLINK4))
  std::uint32_t expand;      // units in every later chunk
  std::int32_t users;        // -1 private, else the number of creators sharing it
  std::uint32_t unitsInUse;  // units handed out and not yet freed
};

// Creates (or, unless isPrivate, joins a shared pool of the same unit size). start <= 0 or
// expand <= 0 raises -930 and returns null; null also before mem4start (no context initialised) and
// when the header block cannot be allocated (-920 raised).
POOL4* mem4createDefault(CODE4* c4, int start, unsigned unitSize, int expand, int isPrivate);
// A zero-filled unit, or null when none can be had. A null pool raises -935.
void* mem4allocDefault(POOL4* pool);
// mem4allocDefault that also sets the context's errorCode to -920 when no unit can be had.
void* mem4allocFor(POOL4* pool, CODE4* c4);
// Returns the unit to the pool's free list. Null unit: nothing; null pool: -935 raised.
// REQUIRES: unit came from this pool and is not free already.
void mem4freeDefault(POOL4* pool, void* unit);
// One creator lets go of the pool; the last one (a private pool's only one) frees its chunks and
// returns its header. The pool pointer is invalid for that caller afterwards. Null: nothing.
void mem4releasePool(POOL4* pool);

// Process-wide start and end of the allocator, called by the first code4init and the last
// code4shutdown. mem4start does nothing while a context exists. mem4stop frees every chunk of every
// pool and every header block: all pools and units become invalid.
void mem4start();
void mem4stop();

// The second process-wide lock, held by the expression evaluator around each evaluation. Recursive.
void mem4evalLock();
void mem4evalUnlock();

// Inspection for tests and diagnostics: number of pools in the pool list, number of pool headers on
// the free header list, number of header blocks.
int mem4poolCount();
int mem4freeHeaderCount();
int mem4headerBlockCount();
