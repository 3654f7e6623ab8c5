#include "table/tag_seam.h"

#include "engine/engine.h"

namespace {
constexpr int kLocTagLookup = loc4::d4tag;
}  // namespace

void table4tagSelect(TABLE4* data, TAG4* tag) {
  if (data != nullptr) data->tagSelected = tag;
}

TAG4* table4tag(TABLE4* data, const char* name) {
  if (data == nullptr || data->context == nullptr) return nullptr;
  if (data->context->reportTagNameErrors) {
    (void)error4raiseText(data->context, kErrTagName, kLocTagLookup, name, nullptr, nullptr);
  }
  return nullptr;
}

int table4seekN(TABLE4*, const char*, int) { return kRetNoTag; }
int table4seekDouble(TABLE4*, double) { return kRetNoTag; }
bool table4tagOnRecord(TABLE4*) { return true; }
