// The index check with the pass over the records made by the test, as a caller that reads the
// table for a purpose of its own makes it (index4checkBegin, index4checkRecord, index4checkEnd).
#pragma once

#include <cstdint>

#include "engine/engine.h"
#include "engine/index/cdx_check.h"

namespace checkfeed {

// Which records the caller hands in.
enum class Feed {
  every,      // every record in order, read by d4top and d4skip
  none,       // none: the check reads the table itself
  half,       // the first half only
  backwards,  // every record, last first
};

inline const char* feed_name(Feed f) {
  switch (f) {
    case Feed::every:
      return "every";
    case Feed::none:
      return "none";
    case Feed::half:
      return "half";
    case Feed::backwards:
      return "backwards";
  }
  return "?";
}

// The report of the check with the records handed in as `feed` says; the result as index4check's.
inline int check_fed(TABLE4* data, const char* index, CDX4REPORT* report, Feed feed,
                     UniqueRule rule = UniqueRule::any_holder,
                     CheckPath path = CheckPath::digest_first) {
  CDX4CHECK* check = nullptr;
  const int rc = index4checkBegin(data, index, &check, rule, path);
  if (rc < 0) return rc;
  const std::int32_t count = d4recCount(data);
  switch (feed) {
    case Feed::every:
      for (int r = d4top(data); r == 0; r = d4skip(data, 1)) index4checkRecord(check);
      break;
    case Feed::half:
      for (std::int32_t r = 1; r <= count / 2 && d4go(data, r) == 0; ++r) index4checkRecord(check);
      break;
    case Feed::backwards:
      for (std::int32_t r = count; r >= 1 && d4go(data, r) == 0; --r) index4checkRecord(check);
      break;
    case Feed::none:
      break;
  }
  return index4checkEnd(check, report);
}

}  // namespace checkfeed
