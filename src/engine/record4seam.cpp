// Default definitions of the key-maintenance and tag-positioning functions that the index module
// provides. They are weak symbols: the index module's own definitions replace them when it is linked
// in. Until then no handle has open indexes or a selected tag, so the defaults are never reached
// with work to do; if one is, it refuses instead of silently leaving an index out of date.
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/record4.h"

namespace {

int no_index(TABLE4* data) { return error4raiseText(data->context, kErrNotIndex, loc4::d4writeKeys, data->alias); }

}  // namespace

__attribute__((weak)) int d4writeKeys(TABLE4* data, std::int32_t) { return no_index(data); }
__attribute__((weak)) int d4unwriteKeys(TABLE4* data, std::int32_t) { return no_index(data); }
__attribute__((weak)) int d4appendKeys(TABLE4* data, std::int32_t) { return no_index(data); }
__attribute__((weak)) int d4unappendKeys(TABLE4* data, std::int32_t) { return no_index(data); }
__attribute__((weak)) int d4tagTop(TABLE4* data) { return no_index(data); }
__attribute__((weak)) int d4tagBottom(TABLE4* data) { return no_index(data); }
__attribute__((weak)) int d4tagSkip(TABLE4* data, std::int32_t) { return no_index(data); }
