// Internal interface between the tag operations: descending, searching and the restart loop.
#pragma once

#include <cstdint>
#include <string>

#include "engine/code4.h"
#include "engine/error4.h"
#include "engine/index/tag4block.h"

namespace tag4 {

enum class Where { first, last, search };

// What a search looks for: the first entry not below (key over len bytes), or with byEntry the first
// entry not below (key over the whole key length, rec).
struct Target {
  const std::uint8_t* key;
  int len;
  std::uint32_t rec;
  bool byEntry;
};

inline constexpr int kMaxRestarts = 20;

int path_root(TAGTREE4* t);
int descend(TAGTREE4* t, Where where, const Target* q);
TBLOCK4* leaf(TAGTREE4* t);
int ensure_path(TAGTREE4* t);
std::int32_t skip(TAGTREE4* t, std::int32_t n, std::int32_t* moved);
int go(TAGTREE4* t, const std::uint8_t* key, std::uint32_t rec, int byKeyOnly);
int seek(TAGTREE4* t, const std::uint8_t* value, int len);
int to_eof(TAGTREE4* t);
int search_len(const TAGTREE4* t, const std::uint8_t* value, int len);

// After a restart: waits a moment, drops every cached block and re-reads the file's header.
int restart(INDEXREF4* i);

// -310 with the reason when the tag is of a kind this engine cannot read, else 0.
inline int refused_error(TAGTREE4* t) {
  if (t->indexFile->state == nullptr || tstate(t).refused.empty()) return 0;
  return corrupt(t, tstate(t).refused);
}

// Runs op, starting it again while it asks for a restart (another process changed the file).
template <class F>
int run(TAGTREE4* t, F&& op) {
  CODE4* c4 = context(t);
  if (code4inError(c4)) return kErrUnacknowledged;
  INDEXREF4* i = t->indexFile;
  if (state(i) == nullptr) return kErrMemory;
  if (!tstate(t).refused.empty()) return corrupt(t, tstate(t).refused);
  int rc = trim(i);
  if (rc < 0) return rc;
  for (int attempt = 0;; ++attempt) {
    rc = op();
    if (rc != kRetRestart) return rc;
    if (attempt >= kMaxRestarts) return corrupt(t, i->state->lastFault + " (read again " + std::to_string(attempt) + " times)");
    rc = restart(i);
    if (rc < 0) return rc;
  }
}

}  // namespace tag4
