// Keeping every tag of a data file up to date when a record is written or appended, and taking the
// change back when the write fails or a unique tag refuses the new key.
#include <cstring>
#include <utility>
#include <vector>

#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/expr/expr4.h"
#include "engine/index/cdx_build.h"
#include "engine/index/tag4.h"
#include "engine/index/tag4internal.h"
#include "engine/lock4.h"
#include "engine/record4.h"

namespace {

// The key and filter result of one record image for one tag.
struct Image {
  std::vector<std::uint8_t> key;
  int pass = 0;
  bool isNull = false;
};

// Evaluates the tag's filter and key on the record buffer (old: on the saved old image).
int evaluate(TAGTREE4* t, TABLE4* data, bool old, Image* out) {
  // With old set, the two buffers are swapped so that the expressions read the saved old image
  // through data->record; the swap back at the end runs whatever rc is, so the buffers are always
  // restored before returning.
  if (old) std::swap(data->record, data->recordOld);
  int rc = expr4context(t->expr, data);
  if (rc == 0 && t->filter != nullptr) rc = expr4context(t->filter, data);
  // pass starts at 1, so a tag without a filter takes every record; a negative expr4true leaves
  // pass at 1 and keeps the error in rc.
  out->pass = 1;
  if (rc == 0 && t->filter != nullptr) {
    rc = expr4true(t->filter);
    if (rc >= 0) {
      out->pass = rc;
      rc = 0;
    }
  }
  // keyLen + 1 zeroed bytes; only the first keyLen take part in comparisons.
  out->key.assign(static_cast<std::size_t>(t->keyLen) + 1, 0);
  if (rc == 0) rc = tfile4exprKey(t, out->key.data());
  if (rc == 0) out->isNull = expr4nullable(t->expr) && expr4isNull(t->expr);
  if (old) std::swap(data->record, data->recordOld);
  return rc;
}

// Compares the key bytes only, not the record numbers.
bool same_key(const TAGTREE4* t, const Image& a, const Image& b) {
  return std::memcmp(a.key.data(), b.key.data(), static_cast<std::size_t>(t->keyLen)) == 0;
}

// The add with the null-key rule of the unique code.
int add_key(TAG4* tag, const Image& img, std::int32_t recNo) {
  TAGTREE4* t = tag->tagFile;
  // Only tags whose typeCode has a bit of 0x05 set use the tag's unique code; the others add with
  // code 0. For a null key, code 15 refuses with kRetUnique without adding, kErrCandidate raises
  // kErrUnique naming the file (its displayName when set, else its name), and any other code goes
  // on to tfile4add.
  const int code = (t->typeCode & 0x05) != 0 ? tag->errUnique : 0;
  if (img.isNull) {
    if (code == 15) return kRetUnique;
    if (code == kErrCandidate) {
      INDEXREF4* i = t->indexFile;
      return error4raiseText(t->indexFile->file->context, kErrUnique, loc4::t4add, t->alias,
                             i->file->displayName != nullptr ? i->file->displayName : i->name);
    }
  }
  return tfile4add(t, img.key.data(), recNo, code);
}

// One tag's part of a change; removed and added are set only when the remove or add returned 0, so
// undo reverses exactly the steps that took effect.
struct Change {
  TAG4* tag;
  Image oldImg, newImg;
  bool removed = false;
  bool added = false;
};

// Locks the index files for an update when another process could change them; 1 when locked here.
int lock_for_update(TABLE4* data, bool* lockedHere) {
  *lockedHere = false;
  // A lock is taken only when some index lock linked to the data file has shareMode 0 and a holder
  // other than this handle's serial; lockedHere becomes true only when d4lockIndex returns 0.
  TABLEFILE4* df = data->dataFile;
  bool need = false;
  for (auto* l = static_cast<LOCK4INDEX*>(l4first(&df->indexLocks)); l != nullptr;
       l = static_cast<LOCK4INDEX*>(l4next(&df->indexLocks, l)))
    if (l->file->shareMode == 0 && l->holder != data->serial) need = true;
  if (!need) return 0;
  const int rc = d4lockIndex(data);
  if (rc == 0) *lockedHere = true;
  return rc;
}

int unlock_after(TABLE4* data, bool lockedHere, int rc) {
  if (!lockedHere) return rc;
  CODE4* c4 = data->context;
  // The context's error is set aside so that a pending error does not stop the unlock; an unlock
  // failure replaces rc only when rc was 0.
  const int saved = c4->errorCode;
  c4->errorCode = 0;
  const int urc = d4unlockIndex(data);
  c4->errorCode = saved;
  return rc == 0 && urc < 0 ? urc : rc;
}

template <class F>
void for_each_tag(TABLE4* data, F&& f) {
  // f returning false ends the whole walk, over every index and not just the current one.
  for (auto* v = static_cast<INDEX4*>(l4first(&data->indexes)); v != nullptr;
       v = static_cast<INDEX4*>(l4next(&data->indexes, v)))
    for (int k = 0; k < v->nTags; ++k)
      if (!f(&v->tags[k])) return;
}

// Takes back the changes made so far (the context's error set aside meanwhile).
void undo(TABLE4* data, std::vector<Change>& done, std::int32_t recNo) {
  CODE4* c4 = data->context;
  const int saved = c4->errorCode;
  c4->errorCode = 0;
  // Changes are reversed last first; results are ignored and the error code is cleared after each
  // step, so one failed reversal does not stop the rest.
  for (auto it = done.rbegin(); it != done.rend(); ++it) {
    TAGTREE4* t = it->tag->tagFile;
    if (it->added) (void)tfile4remove(t, it->newImg.key.data(), recNo);
    if (it->removed) (void)tfile4add(t, it->oldImg.key.data(), recNo, 0);
    c4->errorCode = 0;
  }
  c4->errorCode = saved;
}

int prepare(TABLE4* data, std::int32_t recNo) {
  // Null data is raised, a context already in error gives kErrUnacknowledged, and the first tag
  // with a refusal reason stops the walk with its -310.
  if (data == nullptr) return error4raise(nullptr, kErrParmNull, loc4::d4writeKeys);
  if (code4inError(data->context)) return kErrUnacknowledged;
  index4syncViews(data);
  (void)recNo;
  // A tag this engine cannot read cannot be kept up to date either: the change is refused.
  int rc = 0;
  for_each_tag(data, [&](TAG4* tag) {
    rc = tag4::refused_error(tag->tagFile);
    return rc == 0;
  });
  return rc;
}

}  // namespace

int d4writeKeys(TABLE4* data, std::int32_t recNo) {
  int rc = prepare(data, recNo);
  if (rc != 0) return rc;
  TABLEFILE4* df = data->dataFile;
  // The old image is read from the file unless the saved one is valid for this very record.
  if (!(data->recordOldValid && data->recNumOld == recNo)) {
    rc = d4readOld(data, recNo);
    if (rc < 0) return rc;
  }
  // An unchanged record buffer leaves every key as it is.
  if (std::memcmp(data->record, data->recordOld, static_cast<std::size_t>(df->recWidth)) == 0) return 0;
  std::vector<Change> done;
  bool lockedHere = false;
  bool locked = false;
  int result = 0;
  for_each_tag(data, [&](TAG4* tag) {
    TAGTREE4* t = tag->tagFile;
    Change c;
    c.tag = tag;
    rc = evaluate(t, data, true, &c.oldImg);
    if (rc == 0) rc = evaluate(t, data, false, &c.newImg);
    if (rc < 0) {
      result = rc;
      return false;
    }
    // A tag is left alone when both images get the same filter result and either both fail it or
    // the keys are equal. Example: pass 1 then 1 with equal keys, or 0 then 0 with any keys,
    // changes nothing; 1 then 0 only removes.
    if (c.oldImg.pass == c.newImg.pass && (c.oldImg.pass == 0 || same_key(t, c.oldImg, c.newImg))) return true;
    // The lock is tried once, at the first tag whose key changes, so a write that changes no key
    // locks nothing.
    if (!locked) {
      locked = true;
      rc = lock_for_update(data, &lockedHere);
      if (rc != 0) {
        result = rc;
        return false;
      }
    }
    if (c.oldImg.pass) {
      rc = tfile4remove(t, c.oldImg.key.data(), recNo);
      if (rc < 0) {
        result = rc;
        return false;
      }
      // A non-negative result other than 0 (the key was not there) leaves removed false, so undo
      // adds nothing back for it.
      c.removed = rc == 0;
    }
    if (c.newImg.pass) {
      rc = add_key(tag, c.newImg, recNo);
      // The failed change is still kept so that undo puts back its removed old key; added stays
      // false.
      if (rc == kRetUnique || rc < 0) {
        done.push_back(std::move(c));
        result = rc;
        return false;
      }
      c.added = rc == 0;
    }
    done.push_back(std::move(c));
    return true;
  });
  // Every tag changed so far is reversed before the unlock, so a refused unique key leaves all
  // tags as they were.
  if (result == kRetUnique || result < 0) undo(data, done, recNo);
  return unlock_after(data, lockedHere, result);
}

// Reverses a write with the same comparison as d4writeKeys, adding the old key back and removing
// the new one; nothing is undone when it stops partway.
int d4unwriteKeys(TABLE4* data, std::int32_t recNo) {
  int rc = prepare(data, recNo);
  if (rc != 0) return rc;
  bool lockedHere = false;
  bool locked = false;
  int result = 0;
  for_each_tag(data, [&](TAG4* tag) {
    TAGTREE4* t = tag->tagFile;
    Image oldImg, newImg;
    rc = evaluate(t, data, true, &oldImg);
    if (rc == 0) rc = evaluate(t, data, false, &newImg);
    if (rc < 0) {
      result = rc;
      return false;
    }
    if (oldImg.pass == newImg.pass && (oldImg.pass == 0 || same_key(t, oldImg, newImg))) return true;
    if (!locked) {
      locked = true;
      rc = lock_for_update(data, &lockedHere);
      if (rc != 0) {
        result = rc;
        return false;
      }
    }
    if (oldImg.pass) {
      // The old key goes back with unique code 0, so no unique rule can refuse it.
      rc = tfile4add(t, oldImg.key.data(), recNo, 0);
      if (rc < 0) {
        result = rc;
        return false;
      }
    }
    if (newImg.pass) {
      rc = tfile4remove(t, newImg.key.data(), recNo);
      if (rc < 0) {
        result = rc;
        return false;
      }
    }
    return true;
  });
  return unlock_after(data, lockedHere, result);
}

int d4appendKeys(TABLE4* data, std::int32_t recNo) {
  int rc = prepare(data, recNo);
  if (rc != 0) return rc;
  bool lockedHere = false;
  // Unlike a write, an append locks before any tag is evaluated.
  rc = lock_for_update(data, &lockedHere);
  if (rc != 0) return rc;
  std::vector<Change> done;
  int result = 0;
  for_each_tag(data, [&](TAG4* tag) {
    Change c;
    c.tag = tag;
    rc = evaluate(tag->tagFile, data, false, &c.newImg);
    if (rc < 0) {
      result = rc;
      return false;
    }
    // A record the filter rejects gets no key in this tag.
    if (!c.newImg.pass) return true;
    rc = add_key(tag, c.newImg, recNo);
    // Nothing was added here, so c is not kept; undo reverses only the earlier tags.
    if (rc == kRetUnique || rc < 0) {
      result = rc;
      return false;
    }
    c.added = rc == 0;
    done.push_back(std::move(c));
    return true;
  });
  if (result == kRetUnique || result < 0) undo(data, done, recNo);
  return unlock_after(data, lockedHere, result);
}

// Removes the current record's key from each tag whose filter takes it, stopping at the first
// error with no undo.
int d4unappendKeys(TABLE4* data, std::int32_t recNo) {
  int rc = prepare(data, recNo);
  if (rc != 0) return rc;
  bool lockedHere = false;
  rc = lock_for_update(data, &lockedHere);
  if (rc != 0) return rc;
  int result = 0;
  for_each_tag(data, [&](TAG4* tag) {
    Image img;
    rc = evaluate(tag->tagFile, data, false, &img);
    // A missing key gives a non-negative result and does not stop the walk.
    if (rc == 0 && img.pass) rc = tfile4remove(tag->tagFile, img.key.data(), recNo);
    if (rc < 0) {
      result = rc;
      return false;
    }
    return true;
  });
  return unlock_after(data, lockedHere, result);
}
