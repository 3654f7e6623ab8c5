/*
 * Passes tag selection, tag lookup and keyed seeks straight to the engine's d4 calls; selection
 * skips a null handle and lookup answers null for a null handle or name.
 */
#include "table/tag_seam.h"

#include "engine/engine.h"

void table4tagSelect(TABLE4* data, TAG4* tag) {
  if (data != nullptr) d4tagSelect(data, tag);
}

TAG4* table4tag(TABLE4* data, const char* name) {
  if (data == nullptr || name == nullptr) return nullptr;
  return d4tag(data, name);  // reports -330 itself when the context asks for it
}

int table4seekN(TABLE4* data, const char* key, int length) { return d4seekN(data, key, length); }

int table4seekDouble(TABLE4* data, double key) { return d4seekDouble(data, key); }

bool table4tagOnRecord(TABLE4* data) { return d4tagSync(data) == 1; }
