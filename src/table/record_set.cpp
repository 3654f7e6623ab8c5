/*
 * getBookmark sizes the bookmark from bookmarkSize, lets saveBookmark write, then keeps what was
 * written; goBookmark replays exactly count() words.
 */
#include "table/record_set.h"

int DBRecordSet::goBookmark(const DBRecordBookmark& bookmark) {
  DBRecordBookmark::Reader reader{&bookmark, 0, bookmark.count()};
  return restoreBookmark(reader);
}

void DBRecordSet::getBookmark(DBRecordBookmark& bookmark) {
  const int size = bookmarkSize();
  bookmark.resize(size > 0 ? static_cast<unsigned>(size) : 0);
  DBRecordBookmark::Writer writer{&bookmark, 0};
  saveBookmark(writer);
  bookmark.setCount(writer.written);
}
