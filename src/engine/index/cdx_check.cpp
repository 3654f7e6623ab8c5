// The index checker (see cdx_check.h). It trusts nothing in the file: every offset and count is
// checked before it is used, a block reached twice is reported instead of followed, and the walk of
// the tree never goes deeper than the file has blocks.
//
// Memory does not grow with the table or the index (only the map of which block belongs to whom,
// two bytes per block, does): the index is read a window at a time; the keys the records give come
// out of the index-build sort in key order (a batch in memory, the rest spooled to a temporary file
// that has no name on disk); and each tag's entries are compared with them as two ordered streams
// while its leaves are walked. The records are read once for up to kTagsPerPass tags, evaluated as
// an index build evaluates them (tfile4scanTags); for the first kTagsPerPass tags the records may
// come from the caller's own pass instead (a feed, tfile4feedRecord).
#include "engine/index/cdx_check.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/expr/expr4.h"
#include "engine/file4.h"
#include "engine/index/cdx_block.h"
#include "engine/index/cdx_build.h"
#include "engine/index/index4.h"
#include "engine/index/sort4.h"
#include "engine/record4.h"

using namespace cdx;

namespace {

constexpr std::size_t kMaxFaults = 12;  // faults listed per tag; the rest are counted
constexpr int kReadBuffer = 65536;      // bytes of records read at a time
constexpr int kWindow = 65536;          // bytes of the index read at a time
constexpr int kTagsPerPass = 16;        // tags whose keys one pass over the records produces

// Who uses each block of the index: 0 nobody yet, -1 a header, -2 the tag list, -3 the free list,
// else the tag (numbered from 1 in tag-list order; a file of more than 32766 tags shares the last
// number among the rest, which only words a block reached twice as "elsewhere" or "by this tag").
using Owners = std::vector<std::int16_t>;
constexpr std::int16_t owner_id(int tagId) {
  return static_cast<std::int16_t>(tagId > 32767 ? 32767 : tagId);
}

// Keys compare byte by byte as unsigned bytes, a shorter key before the longer one it begins. The
// walk compares every entry with the one before it, mostly keys of eight bytes or more that are
// equal or differ late: so eight bytes at a time as big-endian words, which order as their bytes.
int compare_keys(const std::uint8_t* a, std::size_t alen, const std::uint8_t* b, std::size_t blen) {
  std::size_t n = std::min(alen, blen);
  for (; n >= 8; n -= 8, a += 8, b += 8) {
    const std::uint64_t x = std::uint64_t{be32(a)} << 32 | be32(a + 4);
    const std::uint64_t y = std::uint64_t{be32(b)} << 32 | be32(b + 4);
    if (x != y) return x < y ? -1 : 1;
  }
  const int c = n == 0 ? 0 : std::memcmp(a, b, n);
  if (c != 0) return c;
  return alen < blen ? -1 : alen > blen ? 1 : 0;
}

// An entry as a walk hands it to its sink: the key's bytes lie in the walk's leaf buffer and stay
// valid only during the call.
struct EntryRef {
  const std::uint8_t* key;
  std::size_t len;
  std::uint32_t rec;
  bool same_key = false;  // the key equals that of the entry before it in the walk
};

// An entry that is kept (the tag list, the records' keys out of a sort).
struct Entry {
  std::vector<std::uint8_t> key;
  std::uint32_t rec = 0;
  bool operator<(const Entry& o) const { return key != o.key ? key < o.key : rec < o.rec; }
  bool operator==(const Entry& o) const { return key == o.key && rec == o.rec; }
  int compare_key(const EntryRef& e) const {
    return compare_keys(key.data(), key.size(), e.key, e.len);
  }
  bool operator<(const EntryRef& e) const {
    const int c = compare_key(e);
    return c != 0 ? c < 0 : rec < e.rec;
  }
  bool operator==(const EntryRef& e) const { return rec == e.rec && compare_key(e) == 0; }
};

std::string hex_offset(std::int64_t off) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "block %lld", static_cast<long long>(off));
  return buf;
}

std::string printable(const std::uint8_t* key, std::size_t len) {
  std::string s;
  for (std::size_t i = 0; i < len; ++i) {
    const std::uint8_t c = key[i];
    if (c >= 0x20 && c < 0x7F) {
      s += static_cast<char>(c);
    } else {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02X", c);
      s += buf;
    }
  }
  return "\"" + s + "\"";
}

std::string printable(const std::vector<std::uint8_t>& key) {
  return printable(key.data(), key.size());
}

// Faults kept aside while a tag is checked (the first kMaxFaults and a count of the rest), to be
// listed after those found before them.
struct FaultList {
  std::vector<std::string> texts;
  long dropped = 0;
  void add(std::string f) {
    if (texts.size() < kMaxFaults)
      texts.push_back(std::move(f));
    else
      ++dropped;
  }
};

class Faults {
 public:
  explicit Faults(std::vector<std::string>& out) : out_(out) {}
  void add(const std::string& f) {
    if (out_.size() < kMaxFaults) out_.push_back(f);
    else ++dropped_;
  }
  void append(const FaultList& l) {
    for (const std::string& f : l.texts) add(f);
    dropped_ += l.dropped;
  }
  void close() {
    if (dropped_ > 0) out_.push_back("... and " + std::to_string(dropped_) + " more faults");
  }

 private:
  std::vector<std::string>& out_;
  long dropped_ = 0;
};

// The index file, read through a window of kWindow bytes.
class IndexFile {
 public:
  IndexFile(DISKFILE4* file, std::int64_t size)
      : file_(file), size_(size), window_(static_cast<std::size_t>(kWindow)) {}
  std::int64_t size() const { return size_; }
  // The len bytes at off (len <= kWindow, inside the file), valid until the next call; null when
  // they could not be read (error() tells why).
  const std::uint8_t* at(std::int64_t off, int len) {
    if (off < 0 || len > kWindow || off + len > size_) return nullptr;
    if (start_ < 0 || off < start_ || off + len > start_ + held_) {
      if (error_ != 0) return nullptr;
      start_ = off - off % kBlockSize;
      held_ = std::min<std::int64_t>(kWindow, size_ - start_);
      const int rc = file4readAll(file_, window_.data(), static_cast<std::uint32_t>(held_), start_);
      if (rc < 0) {
        error_ = rc;
        start_ = -1;
        return nullptr;
      }
    }
    return window_.data() + (off - start_);
  }
  int error() const { return error_; }

 private:
  DISKFILE4* file_;
  std::int64_t size_;
  std::vector<std::uint8_t> window_;
  std::int64_t start_ = -1;
  std::int64_t held_ = 0;
  int error_ = 0;
};

// Where the entries of a tag go, in the order of its leaves.
class EntrySink {
 public:
  virtual ~EntrySink() = default;
  virtual void take(const EntryRef& e) = 0;
};

class NoSink : public EntrySink {
 public:
  void take(const EntryRef&) override {}
};

class Collect : public EntrySink {
 public:
  void take(const EntryRef& e) override {
    entries.push_back(Entry{std::vector<std::uint8_t>(e.key, e.key + e.len), e.rec});
  }
  std::vector<Entry> entries;
};

// The walk of one tag's tree. Faults of the blocks go to `faults` as they are found; those of the
// sibling links (level by level) and of the key order are kept to be listed after them.
class TreeWalk {
 public:
  // marks, when given, receives the number of every block the walk claims in owner.
  TreeWalk(IndexFile& file, Owners& owner, int tagId, int keyLen, std::uint8_t pad, Faults& faults,
           EntrySink& sink, std::vector<std::uint32_t>* marks = nullptr)
      : file_(file),
        owner_(owner),
        tag_id_(tagId),
        key_len_(keyLen),
        pad_(pad),
        faults_(faults),
        sink_(sink),
        marks_(marks) {}

  void run(std::int32_t root) {
    Entry last;
    visit(root, 0, true, &last);
    for (Level& l : levels_) {
      if (l.seen) check_right(l, kNoBlock);
      faults_.append(l.faults);
    }
    faults_.append(order_);
  }
  long keys() const { return keys_; }
  int levels() const { return leaf_depth_ < 0 ? 0 : leaf_depth_ + 1; }

 private:
  struct Level {
    bool seen = false;
    std::int32_t off = 0, right = 0;  // the last block met at this level
    FaultList faults;
  };

  bool valid_block(std::int64_t off, const std::string& what) {
    if (off < kTagHeaderSize || off % kBlockSize != 0 || off + kBlockSize > file_.size()) {
      faults_.add(what + " points outside the file's node blocks: " + std::to_string(off));
      return false;
    }
    std::int16_t& owner = owner_[static_cast<std::size_t>(off / kBlockSize)];
    if (owner != 0) {
      faults_.add(hex_offset(off) + " is reached twice (already used " +
                  (owner == owner_id(tag_id_) ? std::string("by this tag") : "elsewhere") + ")");
      return false;
    }
    owner = owner_id(tag_id_);
    if (marks_ != nullptr) marks_->push_back(static_cast<std::uint32_t>(off / kBlockSize));
    return true;
  }

  void check_right(Level& l, std::int32_t expected) {
    if (l.right != expected)
      l.faults.add(hex_offset(l.off) + ": right link " + std::to_string(l.right) + ", expected " +
                   std::to_string(expected));
  }

  // The sibling links of the blocks of one level, met left to right: each block's left link names
  // the block met before it, and that block's right link names this one.
  void link(std::size_t depth, std::int32_t off, const NodeHeader& h) {
    if (depth >= levels_.size()) levels_.resize(depth + 1);
    Level& l = levels_[depth];
    if (l.seen) check_right(l, off);
    const std::int32_t left = l.seen ? l.off : kNoBlock;
    if (h.left != left)
      l.faults.add(hex_offset(off) + ": left link " + std::to_string(h.left) + ", expected " +
                   std::to_string(left));
    l.seen = true;
    l.off = off;
    l.right = h.right;
  }

  // Visits a block; on return *last holds its greatest key and record number. false: not usable.
  bool visit(std::int32_t off, int depth, bool is_root, Entry* last) {
    if (!valid_block(off, is_root ? std::string("root") : "child pointer")) return false;
    const std::uint8_t* block = file_.at(off, kBlockSize);
    if (block == nullptr) return false;  // a read error: the whole check fails
    const NodeHeader h = read_node_header(block);
    if (((h.attr & kAttrRoot) != 0) != is_root)
      faults_.add(hex_offset(off) + ": root attribute " +
                  (is_root ? "missing" : "set on a non-root block"));
    if (h.attr > (kAttrRoot | kAttrLeaf))
      faults_.add(hex_offset(off) + ": unknown attributes " + std::to_string(h.attr));
    link(static_cast<std::size_t>(depth), off, h);
    if (h.attr & kAttrLeaf) return visit_leaf(off, block, depth, is_root, last);
    std::vector<BranchEntry> entries;
    const std::string fault = decode_branch(block, key_len_, entries);
    if (!fault.empty()) {
      faults_.add(hex_offset(off) + ": " + fault);
      return false;
    }
    Entry child_last;
    for (const BranchEntry& e : entries) {
      if (!visit(e.child, depth + 1, false, &child_last)) continue;
      if (child_last.key != e.key || child_last.rec != e.rec_no)
        faults_.add(hex_offset(off) + ": entry for " + hex_offset(e.child) + " holds " +
                    printable(e.key) + " record " + std::to_string(e.rec_no) +
                    ", the child ends with " + printable(child_last.key) + " record " +
                    std::to_string(child_last.rec));
    }
    last->key = entries.back().key;
    last->rec = entries.back().rec_no;
    return true;
  }

  bool visit_leaf(std::int32_t off, const std::uint8_t* block, int depth, bool is_root,
                  Entry* last) {
    if (leaf_depth_ < 0) leaf_depth_ = depth;
    else if (leaf_depth_ != depth)
      faults_.add(hex_offset(off) + ": leaf at level " + std::to_string(depth) +
                  ", other leaves at level " + std::to_string(leaf_depth_));
    const std::string fault = decode_leaf_keys(block, key_len_, pad_, leaf_);
    if (!fault.empty()) faults_.add(hex_offset(off) + ": " + fault);
    if (leaf_.count == 0 && !is_root) faults_.add(hex_offset(off) + ": empty leaf below the root");
    if (leaf_.count == 0) return false;
    const auto len = static_cast<std::size_t>(key_len_);
    // The key before each entry: the previous entry's in the leaf buffer, the previous leaf's last
    // for the first.
    const std::uint8_t* prev = prev_key_.data();
    for (int i = 0; i < leaf_.count; ++i) {
      EntryRef e{leaf_.key(i), len, leaf_.recs[static_cast<std::size_t>(i)]};
      // the keys in ascending order, ties by record number
      if (keys_ > 0) {
        const int c = compare_keys(prev, len, e.key, len);
        e.same_key = c == 0;
        if (c > 0 || (c == 0 && prev_rec_ >= e.rec))
          order_.add("key " + std::to_string(keys_ + 1) + " " + printable(e.key, len) + " record " +
                     std::to_string(e.rec) + " is not above the key before it (record " +
                     std::to_string(prev_rec_) + ")");
      }
      ++keys_;
      sink_.take(e);
      prev = e.key;
      prev_rec_ = e.rec;
    }
    prev_key_.assign(prev, prev + len);
    last->key = prev_key_;
    last->rec = prev_rec_;
    return true;
  }

  IndexFile& file_;
  Owners& owner_;
  int tag_id_;
  int key_len_;
  std::uint8_t pad_;
  Faults& faults_;
  EntrySink& sink_;
  std::vector<std::uint32_t>* marks_;
  LeafKeys leaf_;
  std::vector<std::uint8_t> prev_key_;  // the last key of the leaves walked so far
  std::uint32_t prev_rec_ = 0;
  long keys_ = 0;
  std::vector<Level> levels_;
  FaultList order_;
  int leaf_depth_ = -1;
};

struct Header {
  std::int32_t root, freeList;
  int keyLen, options, signature, descending;
  std::string collation, keyExpr, filterExpr;
};

// false with a fault when the header lies beyond the file or its texts outside their area; false
// without one when the file could not be read.
bool read_header(IndexFile& file, std::int64_t at, Header* h, FaultList& faults) {
  if (at + kTagHeaderSize > file.size()) {
    faults.add("tag header at " + std::to_string(at) + " lies beyond the end of the file");
    return false;
  }
  const std::uint8_t* p = file.at(at, kTagHeaderSize);
  if (p == nullptr) return false;
  h->root = static_cast<std::int32_t>(le32(p + kHdrRootOff));
  h->freeList = static_cast<std::int32_t>(le32(p + kHdrFreeListOff));
  h->keyLen = le16(p + kHdrKeyLenOff);
  h->options = p[kHdrOptionsOff];
  h->signature = p[kHdrSignatureOff];
  h->descending = le16(p + kHdrDescendingOff);
  h->collation.assign(reinterpret_cast<const char*>(p + kHdrCollationOff),
                      strnlen(reinterpret_cast<const char*>(p + kHdrCollationOff), kHdrCollationLen));
  const int keyPos = le16(p + kHdrKeyPosOff), keyLen = le16(p + kHdrKeyExprLenOff);
  const int filterPos = le16(p + kHdrFilterPosOff), filterLen = le16(p + kHdrFilterLenOff);
  if (keyPos + keyLen > kExprAreaSize || filterPos + filterLen > kExprAreaSize) {
    faults.add("expression texts lie outside the expression area");
    return false;
  }
  const char* area = reinterpret_cast<const char*>(p + kBlockSize);
  h->keyExpr.assign(area + keyPos, strnlen(area + keyPos, static_cast<std::size_t>(keyLen)));
  h->filterExpr.assign(area + filterPos,
                       strnlen(area + filterPos, static_cast<std::size_t>(filterLen)));
  return true;
}

// One tag of the index on its way through the check: its header, its key and filter compiled for
// the pass over the records, and the sort that receives the keys the records give.
// A tag as the tag list names it.
struct TagRef {
  std::string name;
  std::int64_t at = 0;
  bool placed = false;  // at names a whole tag header inside the file
};

struct TagCheck {
  std::string name;
  std::int64_t at = 0;
  bool placed = false;
  bool read = false;  // the header was read
  Header h{};
  FaultList early;  // faults of the header, and why the records' keys are missing
  int keyType = 0;  // unknown when the key expression does not compile: decode as characters
  TAGTREE4 tree{};
  bool compiled = false;  // tree's key and filter are ready for the pass
  bool sorting = false;   // sort holds the keys the records give
  SORTER4 sort{};
  ~TagCheck() {
    if (sorting) (void)sort4free(&sort);
    expr4free(tree.expr);
    expr4free(tree.filter);
  }
};

// Reads the header of a placed tag and compiles its key and filter, with faults as they come.
void prepare(TABLE4* data, IndexFile& file, TagCheck& t) {
  if (!read_header(file, t.at, &t.h, t.early)) return;
  t.read = true;
  const Header& h = t.h;
  FaultList& faults = t.early;
  if (h.signature != kSignature)
    faults.add("tag signature " + std::to_string(h.signature) + " is not supported");
  if ((h.options & (kOptCompact | kOptCompound)) != (kOptCompact | kOptCompound))
    faults.add("options " + std::to_string(h.options) + " lack the compact or compound bit");
  if (h.descending > 1) faults.add("descending field " + std::to_string(h.descending));
  if (h.signature != kSignature) return;
  CODE4* c4 = data->context;
  TAGTREE4& tr = t.tree;
  tr.keyLen = static_cast<std::int16_t>(h.keyLen);
  tr.typeCode = static_cast<std::uint8_t>(h.options);
  if (!h.collation.empty() && h.collation != kCollationGeneral) {
    faults.add("unsupported collating sequence \"" + h.collation + "\"");
    return;
  }
  bool ok = collate4setup(c4, &tr.collation, h.collation.empty() ? 0 : 1, data->codePage) == 0;
  if (!ok)
    faults.add("the table's code page " + std::to_string(data->codePage) +
               " has no GENERAL collation");
  if (ok && (expr4parseCode(data, h.keyExpr.c_str(), &tr, &tr.expr) < 0 || tr.expr == nullptr)) {
    faults.add("key expression \"" + h.keyExpr + "\" does not compile here");
    ok = false;
  }
  if (ok) {
    tr.expr->tagCollation = &tr.collation;
    tr.expr->tagCandidate = (h.options & kOptCandidate) != 0;
    tr.expr->keyCharBytes = tr.collation.kind == 1 && expr4type(tr.expr) == 'C' ? 2 : 1;
    if (expr4keyLen(tr.expr) != h.keyLen) {
      faults.add("key expression gives " + std::to_string(expr4keyLen(tr.expr)) +
                 "-byte keys, the header says " + std::to_string(h.keyLen));
      ok = false;
    }
  }
  if (ok && (h.options & kOptFilter) != 0 &&
      (expr4parseCode(data, h.filterExpr.c_str(), &tr, &tr.filter) < 0 || tr.filter == nullptr)) {
    faults.add("filter \"" + h.filterExpr + "\" does not compile here");
    ok = false;
  }
  if (tr.expr != nullptr) t.keyType = expr4type(tr.expr);
  if (ok && tfile4setKeyType(&tr, expr4type(tr.expr)) < 0) {
    faults.add("key type not usable in an index");
    ok = false;
  }
  t.compiled = ok;
}

// One pass over the records for the tags given: every tag's keys into its own sort. 0, or the
// first failure (the sorts are then freed).
int scan(TABLE4* data, TagCheck* const* tags, int n, std::int32_t count, SORT4WORKERS* helpers) {
  CODE4* c4 = data->context;
  std::vector<TAGTREE4*> trees(static_cast<std::size_t>(n));
  std::vector<SORTER4> sorts(static_cast<std::size_t>(n));
  int keyStride = 1;
  int rc = 0;
  int started = 0;
  for (; started < n && rc == 0; ++started) {
    trees[static_cast<std::size_t>(started)] = &tags[started]->tree;
    keyStride = std::max<int>(keyStride, tags[started]->tree.keyLen);
    rc = sort4init(&sorts[static_cast<std::size_t>(started)], c4, tags[started]->tree.keyLen);
    if (rc == 0) sort4setWorkers(&sorts[static_cast<std::size_t>(started)], helpers);
  }
  std::vector<std::uint8_t> buf(kReadBuffer);
  std::vector<std::uint8_t> keys(static_cast<std::size_t>(keyStride) * static_cast<std::size_t>(n));
  std::vector<int> scratch(2 * static_cast<std::size_t>(n));
  if (rc == 0)
    rc = tfile4scanTags(trees.data(), sorts.data(), n, data, count, buf.data(), kReadBuffer,
                        keys.data(), keyStride, scratch.data(), 0);
  for (int k = 0; k < n && rc == 0; ++k) rc = sort4getInit(&sorts[static_cast<std::size_t>(k)]);
  if (rc != 0) {
    for (int k = 0; k < started; ++k) (void)sort4free(&sorts[static_cast<std::size_t>(k)]);
    return rc;
  }
  // The sorts move into their tags: nothing of theirs is at the helpers any more.
  for (int k = 0; k < n; ++k) {
    tags[k]->sort = sorts[static_cast<std::size_t>(k)];
    tags[k]->sorting = true;
  }
  return 0;
}

// The keys the records give for the tags of one group, each into its tag's sort. A tag whose keys
// cannot be produced gets the fault; the others are not held back by it.
void produce_keys(TABLE4* data, const std::vector<TagCheck*>& group, SORT4WORKERS* helpers,
                  CDX4REPORT* report) {
  CODE4* c4 = data->context;
  std::vector<TagCheck*> ready;
  for (TagCheck* t : group)
    if (t->compiled) ready.push_back(t);
  if (ready.empty()) return;
  const int saveError = c4->errorCode;
  const std::int32_t count = d4recCount(data);
  if (count >= 0) ++report->recordPasses;
  int rc =
      count < 0 ? -1 : scan(data, ready.data(), static_cast<int>(ready.size()), count, helpers);
  c4->errorCode = saveError;
  if (rc != 0 && count >= 0 && ready.size() > 1) {
    // one pass for each tag, to learn which of them cannot be evaluated
    for (TagCheck* t : ready) {
      ++report->recordPasses;
      if (scan(data, &t, 1, count, helpers) != 0)
        t->early.add("the records could not be read or evaluated");
      c4->errorCode = saveError;
    }
  } else if (rc != 0) {
    for (TagCheck* t : ready) t->early.add("the records could not be read or evaluated");
  }
}

// The keys the records give for one tag, in order, as its sort hands them out.
class SortedKeys {
 public:
  // recordInKey: the sort's key is the tag's key followed by the record number (big-endian).
  SortedKeys(SORTER4* sort, int keyLen, bool recordInKey)
      : sort_(sort), key_len_(keyLen), record_in_key_(recordInKey) {
    next();
  }
  bool valid() const { return valid_; }
  const Entry& cur() const { return cur_; }
  int error() const { return error_; }
  void next() {
    const std::uint8_t* e = nullptr;
    const int rc = valid_ || first_ ? sort4get(sort_, &e) : r4done;
    first_ = false;
    valid_ = rc == 0;
    if (rc < 0) error_ = rc;
    if (!valid_) return;
    cur_.key.assign(e, e + key_len_);
    cur_.rec =
        record_in_key_ ? be32(e + key_len_) : static_cast<std::uint32_t>(sort4entryRecNo(sort_, e));
  }

 private:
  SORTER4* sort_;
  int key_len_;
  bool record_in_key_;
  bool first_ = true;
  bool valid_ = false;
  int error_ = 0;
  Entry cur_;
};

// The fault of an entry whose key no record gives: a record number outside the table is named as
// such, since no key can be right for it.
std::string not_given(const EntryRef& e, std::int32_t count) {
  if (e.rec == 0 || e.rec > static_cast<std::uint32_t>(count))
    return "the tag holds " + printable(e.key, e.len) + " for record " + std::to_string(e.rec) +
           ", beyond the table's " + std::to_string(count) + " records";
  return "the tag holds " + printable(e.key, e.len) + " for record " + std::to_string(e.rec) +
         ", which the records do not give";
}

std::string not_given(const Entry& e, std::int32_t count) {
  return not_given(EntryRef{e.key.data(), e.key.size(), e.rec, false}, count);
}

// A tag that is not unique: every entry of the records exactly once. The tag's entries come in the
// order of its leaves (in order unless the walk reports otherwise), the records' in order.
class MatchAll : public EntrySink {
 public:
  MatchAll(SortedKeys& want, std::int32_t count, FaultList& faults)
      : want_(want), count_(count), faults_(faults) {}
  void take(const EntryRef& e) override {
    while (want_.valid() && want_.cur() < e) lacks();
    if (want_.valid() && want_.cur() == e) {
      ++expected_;
      want_.next();
    } else {
      faults_.add(not_given(e, count_));
    }
  }
  // The entries of the records beyond the tag's last; the number of entries the records give.
  long finish() {
    while (want_.valid()) lacks();
    return expected_;
  }

 private:
  void lacks() {
    faults_.add("the tag lacks " + printable(want_.cur().key) + " for record " +
                std::to_string(want_.cur().rec));
    ++expected_;
    want_.next();
  }
  SortedKeys& want_;
  std::int32_t count_;
  FaultList& faults_;
  long expected_ = 0;
};

// A unique tag's entries go into a sort of their own (key, then record number), so that they are
// compared in order even when the tag is not.
class SortEntries : public EntrySink {
 public:
  SortEntries(CODE4* c4, int keyLen)
      : key_len_(keyLen), buf_(static_cast<std::size_t>(keyLen) + 4) {
    error_ = sort4init(&sort_, c4, keyLen + 4);
    started_ = error_ == 0;
  }
  ~SortEntries() {
    if (started_) (void)sort4free(&sort_);
  }
  void take(const EntryRef& e) override {
    if (error_ != 0) return;
    std::memcpy(buf_.data(), e.key, static_cast<std::size_t>(key_len_));
    put_be32(buf_.data() + key_len_, e.rec);
    error_ = sort4put(&sort_, 0, buf_.data());
  }
  // 0 and the sort ready to hand out its entries, or the failure.
  int finish() {
    if (error_ == 0) error_ = sort4getInit(&sort_);
    return error_;
  }
  SORTER4* sort() { return &sort_; }

 private:
  int key_len_;
  std::vector<std::uint8_t> buf_;
  SORTER4 sort_{};
  bool started_ = false;
  int error_ = 0;
};

std::string record_list(const std::vector<std::uint32_t>& first, long n) {
  std::string s;
  for (const std::uint32_t rec : first) s += (s.empty() ? "" : ", ") + std::to_string(rec);
  if (n > 5) s += ", ...";
  return s;
}

// A unique tag, both streams in order. Under either rule every entry names a record that has its
// key (under first_record, the first such record) and no key has a second entry. Under first_record
// every key the records give must be there; under any_holder keys may be absent. Returns the number
// of distinct keys the records give.
long compare_unique(SortedKeys& found, SortedKeys& want, UniqueRule rule, std::int32_t count,
                    FaultList& faults) {
  long distinct = 0;
  std::vector<std::uint8_t> key;
  std::vector<std::uint32_t> first;  // the first five records that give the key
  while (found.valid() || want.valid()) {
    // The groups of entries with the next key in either stream.
    key = !want.valid() || (found.valid() && found.cur().key < want.cur().key) ? found.cur().key
                                                                               : want.cur().key;
    const bool held = found.valid() && found.cur().key == key;
    const std::uint32_t holder = held ? found.cur().rec : 0;
    bool holderHasIt = false;
    long n = 0;
    first.clear();
    for (; want.valid() && want.cur().key == key; want.next(), ++n) {
      if (first.size() < 5) first.push_back(want.cur().rec);
      if (want.cur().rec == holder) holderHasIt = true;
    }
    if (n > 0) ++distinct;
    if (!held && rule == UniqueRule::first_record)
      faults.add("the tag lacks " + printable(key) + " for record " + std::to_string(first[0]));
    for (long k = 0; found.valid() && found.cur().key == key; found.next(), ++k) {
      const std::uint32_t rec = found.cur().rec;
      const bool fits =
          k == 0 && n > 0 && (rule == UniqueRule::first_record ? rec == first[0] : holderHasIt);
      if (fits) continue;
      if (k > 0) {
        faults.add("the tag holds " + printable(key) + " for record " + std::to_string(rec) +
                   " as well, a second entry for one key in a unique tag");
      } else if (n == 0 || rec == 0 || rec > static_cast<std::uint32_t>(count)) {
        faults.add(not_given(found.cur(), count));
      } else {
        faults.add(
            "the tag holds " + printable(key) + " for record " + std::to_string(rec) + ", which " +
            (rule == UniqueRule::first_record
                 ? "is not the first record with that key (" + std::to_string(first[0]) + ")"
                 : "does not have that key (records " + record_list(first, n) + " have it)"));
      }
    }
  }
  return distinct;
}

// The tag's definition as its header holds it, into the report (when the header could be read).
void describe(const TagCheck& t, CDX4TAGREPORT* r) {
  if (!t.read) return;
  const Header& h = t.h;
  r->defined = true;
  r->expression = h.keyExpr;
  // The filter text counts only with the filter bit: without it the tag holds every record.
  if ((h.options & kOptFilter) != 0) r->filter = h.filterExpr;
  r->unique = (h.options & kOptUnique) != 0;
  r->candidate = (h.options & kOptCandidate) != 0;
  r->descending = h.descending != 0;
}

// The byte that pads the tag's keys: blanks for character keys in machine order, else zeros.
std::uint8_t key_pad(const TagCheck& t) {
  const bool blanks =
      t.h.collation.empty() && (t.keyType == 0 || t.keyType == 'C' || t.keyType == 'W');
  return blanks ? kPadBlank : kPadZero;
}

// Checks one tag whose header blocks are its own. 0, or negative when the index or the sorts could
// not be read (the check as a whole fails).
int check_tag(TABLE4* data, IndexFile& file, Owners& owner, int tagId, TagCheck& t,
              UniqueRule unique, CDX4TAGREPORT* r) {
  Faults faults(r->faults);
  const Header& h = t.h;
  describe(t, r);
  faults.append(t.early);
  if (!t.read || h.signature != kSignature) {
    faults.close();
    return file.error();
  }
  const std::uint8_t pad = key_pad(t);
  const std::int32_t count = d4recCount(data);
  FaultList compared;
  int rc = 0;
  if (!t.sorting) {
    NoSink none;
    TreeWalk walk(file, owner, tagId, h.keyLen, pad, faults, none);
    walk.run(h.root);
    r->keys = walk.keys();
    r->levels = walk.levels();
  } else if (r->unique) {
    SortEntries entries(data->context, h.keyLen);
    TreeWalk walk(file, owner, tagId, h.keyLen, pad, faults, entries);
    walk.run(h.root);
    r->keys = walk.keys();
    r->levels = walk.levels();
    rc = entries.finish();
    if (rc == 0) {
      SortedKeys found(entries.sort(), h.keyLen, true);
      SortedKeys want(&t.sort, h.keyLen, false);
      r->expected = compare_unique(found, want, unique, count, compared);
      r->keysMayLack = unique == UniqueRule::any_holder;
      rc = found.error() != 0 ? found.error() : want.error();
    }
  } else {
    SortedKeys want(&t.sort, h.keyLen, false);
    MatchAll match(want, count, compared);
    TreeWalk walk(file, owner, tagId, h.keyLen, pad, faults, match);
    walk.run(h.root);
    r->keys = walk.keys();
    r->levels = walk.levels();
    r->expected = match.finish();
    rc = want.error();
  }
  if (t.sorting) {
    (void)sort4free(&t.sort);
    t.sorting = false;
  }
  faults.append(compared);
  faults.close();
  return file.error() != 0 ? file.error() : rc;
}

// The digests: a sound tag proved sound without sorting (see cdx_check.h).

std::uint64_t mix64(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9ULL;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBULL;
  return x ^ (x >> 31);
}

// A 64-bit hash of one entry: the key's bytes eight at a time through a bijective mix, chained from
// the seed, the key length and the record number, and mixed with the seed once more at the end.
// The key length is the tag's and enters the start, so the words need only be a one-to-one image
// of the key's bytes: a key of 8 bytes or more ends with the word of its last eight bytes (which
// may overlap the word before it; a key of whole words has no tail to mix in), a shorter key is
// read in two overlapping halves or byte by byte. No byte is read outside the key.
std::uint64_t entry_hash(std::uint64_t seed, const std::uint8_t* key, int len, std::uint32_t rec) {
  std::uint64_t h = mix64(seed ^ ((static_cast<std::uint64_t>(len) << 32) | rec));
  std::uint64_t w = 0;
  if (len >= 8) {
    const std::uint8_t* last = key + (len - 8);
    for (; key < last; key += 8) {
      std::memcpy(&w, key, 8);
      h = mix64(h ^ w) + 0x9E3779B97F4A7C15ULL;
    }
    std::memcpy(&w, last, 8);
  } else if (len >= 4) {
    std::uint32_t lo, hi;
    std::memcpy(&lo, key, 4);
    std::memcpy(&hi, key + (len - 4), 4);
    w = lo | static_cast<std::uint64_t>(hi) << 32;
  } else if (len > 0) {
    w = key[0] | static_cast<std::uint64_t>(key[len / 2]) << 8 |
        static_cast<std::uint64_t>(key[len - 1]) << 16;
  }
  h = mix64(h ^ w);
  return mix64(h + seed * 0xD6E8FEB86659FD93ULL);
}

// An order-independent digest of a multiset of entries.
struct Digest {
  std::uint64_t sum = 0, xored = 0;
  long count = 0;
  void add(std::uint64_t h) {
    sum += h;
    xored ^= h;
    ++count;
  }
  bool operator==(const Digest&) const = default;
};

// One bit per record number 0 .. count.
class RecordBits {
 public:
  void reset(std::int32_t count) { bits_.assign(static_cast<std::size_t>(count) / 64 + 1, 0); }
  bool test(std::uint32_t rec) const { return ((bits_[rec / 64] >> (rec % 64)) & 1U) != 0; }
  void set(std::uint32_t rec) { bits_[rec / 64] |= std::uint64_t{1} << (rec % 64); }

 private:
  std::vector<std::uint64_t> bits_;
};

// A tag of the group on its way through the digests.
struct FastTag {
  CDX4TAGREPORT report;
  int id = 0;                        // its number in the block owner map; 0: not walked
  std::int64_t headerBlock = -1;     // the first of its header's two blocks, when it claimed them
  std::vector<std::uint32_t> marks;  // the blocks its walk claimed
  bool digested = false;             // its entries go through the digests
  bool exact = false;                // the exact comparison decides
  bool unique = false;
  int keyLen = 0;
  std::uint8_t pad = kPadBlank;
  std::int32_t root = 0;
  Digest found, want;
  RecordBits named;      // unique: the records its entries name
  long unnamedKeys = 0;  // unique: keys of the records its entries do not name, in `unnamed`
  SORTER4 unnamed{};
  bool sorting = false;  // unnamed is initialised
  FastTag() = default;
  FastTag(const FastTag&) = delete;
  FastTag& operator=(const FastTag&) = delete;
  ~FastTag() {
    if (sorting) (void)sort4free(&unnamed);
  }
};

// The entries of a tag folded into its digest; for a unique tag also the records they name, and
// whether the entries can be proved at all (keys strictly ascending, each record named once and
// inside the table).
class DigestSink : public EntrySink {
 public:
  // named: the tag's bitmap of named records is ready (a unique tag whose table fits it).
  DigestSink(FastTag& f, std::uint64_t seed, std::int32_t count, bool named)
      : f_(f), seed_(seed), count_(count), named_(named) {}
  void take(const EntryRef& e) override {
    f_.found.add(entry_hash(seed_, e.key, f_.keyLen, e.rec));
    if (!named_) return;
    if (e.same_key) provable = false;
    if (e.rec == 0 || e.rec > static_cast<std::uint32_t>(count_) || f_.named.test(e.rec))
      provable = false;
    else
      f_.named.set(e.rec);
  }
  bool provable = true;

 private:
  FastTag& f_;
  std::uint64_t seed_;
  std::int32_t count_;
  bool named_;
};

struct DigestScan {
  std::vector<FastTag*> tags;
  std::uint64_t seed = 0;
};

// The key of tag k for one record: into the digest, or (a record that a unique tag's entries do
// not name) into the tag's sort of unnamed keys.
int digest_key(void* ctx, int k, std::int32_t rec, const std::uint8_t* key) {
  auto* scan = static_cast<DigestScan*>(ctx);
  FastTag& f = *scan->tags[static_cast<std::size_t>(k)];
  if (f.unique && !f.named.test(static_cast<std::uint32_t>(rec))) {
    ++f.unnamedKeys;
    return sort4put(&f.unnamed, rec, key);
  }
  f.want.add(entry_hash(scan->seed, key, f.keyLen, static_cast<std::uint32_t>(rec)));
  return 0;
}

// The leaves of a unique tag (keys strictly ascending) merged with the sorted keys of the records
// its entries do not name: how many distinct such keys the tag lacks, and whether such a record
// comes before the tag's holder of its key.
class MergeUnnamed : public EntrySink {
 public:
  explicit MergeUnnamed(SortedKeys& unnamed) : u_(unnamed) {}
  void take(const EntryRef& e) override {
    while (u_.valid() && u_.cur().compare_key(e) < 0) skip_absent();
    for (; u_.valid() && u_.cur().compare_key(e) == 0; u_.next())
      if (u_.cur().rec < e.rec) before_holder = true;
  }
  void finish() {
    while (u_.valid()) skip_absent();
  }
  long absent = 0;
  bool before_holder = false;

 private:
  void skip_absent() {
    key_ = u_.cur().key;
    ++absent;
    while (u_.valid() && u_.cur().key == key_) u_.next();
  }
  SortedKeys& u_;
  std::vector<std::uint8_t> key_;
};

// The first part of check_tag: the report's definition and the faults found before the
// comparison, the tree walked with its entries into the digests. f.exact tells whether the tag
// still needs the exact comparison, f.digested whether it goes through the pass over the records.
// 0, or negative when the index could not be read.
int walk_for_digest(TABLE4* data, IndexFile& file, Owners& owner, TagCheck& t, std::uint64_t seed,
                    FastTag& f) {
  CDX4TAGREPORT* r = &f.report;
  Faults faults(r->faults);
  const Header& h = t.h;
  describe(t, r);
  faults.append(t.early);
  if (!t.read || h.signature != kSignature) {
    faults.close();
    return file.error();
  }
  f.pad = key_pad(t);
  f.keyLen = h.keyLen;
  f.root = h.root;
  f.unique = r->unique;
  const std::int32_t count = d4recCount(data);
  const bool bitmapFits = count >= 0 && static_cast<long>(count) / 8 < kMaxBitmapBytes;
  const bool named = t.compiled && f.unique && bitmapFits;
  if (named) f.named.reset(count);
  DigestSink sink(f, seed, count, named);
  TreeWalk walk(file, owner, f.id, h.keyLen, f.pad, faults, sink, &f.marks);
  walk.run(h.root);
  r->keys = walk.keys();
  r->levels = walk.levels();
  faults.close();
  if (!t.compiled) return file.error();  // no keys to compare: the report is complete
  f.exact = !r->faults.empty() || !sink.provable || (f.unique && !bitmapFits) || count < 0;
  if (!f.exact && f.unique) {
    if (sort4init(&f.unnamed, data->context, h.keyLen) != 0) {
      f.exact = true;
    } else {
      f.sorting = true;
    }
  }
  f.digested = !f.exact;
  return file.error();
}

// After the pass over the records: whether the digests prove the tag sound, and the report's
// expected count when they do. 0, or negative when the index or the sort could not be read.
int decide_by_digest(IndexFile& file, const Owners& owner, UniqueRule unique, FastTag& f) {
  CDX4TAGREPORT& r = f.report;
  if (!(f.found == f.want)) {
    f.exact = true;
    return 0;
  }
  long absent = 0;
  if (f.unique && f.unnamedKeys > 0) {
    int rc = sort4getInit(&f.unnamed);
    if (rc != 0) return rc < 0 ? rc : -1;
    SortedKeys keys(&f.unnamed, f.keyLen, false);
    MergeUnnamed merge(keys);
    // A second walk of a tree the first found sound, in a map of its own.
    Owners mine(owner.size(), 0);
    std::vector<std::string> none;
    Faults ignored(none);
    TreeWalk walk(file, mine, f.id, f.keyLen, f.pad, ignored, merge);
    walk.run(f.root);
    if (file.error() != 0) return file.error();
    merge.finish();
    if (keys.error() != 0) return keys.error();
    if (unique == UniqueRule::first_record && (merge.absent > 0 || merge.before_holder)) {
      f.exact = true;
      return 0;
    }
    absent = merge.absent;
  }
  r.expected = r.keys + absent;
  r.keysMayLack = f.unique && unique == UniqueRule::any_holder;
  r.byDigest = true;
  return 0;
}

// A seed the files cannot know: the time and where this check's stack lies.
std::uint64_t new_seed() {
  int here = 0;
  const auto now =
      static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  return mix64(now ^ mix64(reinterpret_cast<std::uintptr_t>(&here)));
}

// Gives back the blocks a tag claimed (its tree's, and its header's when with_header).
void unclaim(Owners& owner, const FastTag& f, bool withHeader) {
  for (const std::uint32_t b : f.marks) owner[b] = 0;
  if (withHeader && f.headerBlock >= 0) {
    owner[static_cast<std::size_t>(f.headerBlock)] = 0;
    owner[static_cast<std::size_t>(f.headerBlock) + 1] = 0;
  }
}

// While the tags' headers are read and their expressions compiled and evaluated, expression errors
// are the check's findings, not the operator's: they are not reported, and the context's error code
// is given back as it was.
class QuietExpressions {
 public:
  explicit QuietExpressions(CODE4* c4)
      : c4_(c4), error_(c4->errorCode), report_(c4->reportExprErrors) {
    c4->reportExprErrors = 0;
  }
  ~QuietExpressions() {
    c4_->reportExprErrors = report_;
    c4_->errorCode = error_;
  }
  QuietExpressions(const QuietExpressions&) = delete;
  QuietExpressions& operator=(const QuietExpressions&) = delete;

 private:
  CODE4* c4_;
  int error_;
  int report_;
};

// The tags of refs[from, to) with their headers read and their expressions compiled.
std::vector<std::unique_ptr<TagCheck>> prepare_group(TABLE4* data, IndexFile& file,
                                                     const std::vector<TagRef>& refs,
                                                     std::size_t from, std::size_t to) {
  std::vector<std::unique_ptr<TagCheck>> tags;
  for (std::size_t k = from; k < to; ++k) {
    tags.push_back(std::make_unique<TagCheck>());
    TagCheck& t = *tags.back();
    t.name = refs[k].name;
    t.at = refs[k].at;
    t.placed = refs[k].placed;
    if (t.placed) prepare(data, file, t);
  }
  return tags;
}

// One group of tags checked by the digests first: each tag's header claimed and its tree walked in
// tag-list order (the owner map then holds what the exact check leaves in it), one pass over the
// records for the tags whose walk found nothing wrong, and the exact comparison (a second pass over
// the records, for those tags alone) for every tag the digests do not prove sound. The exact
// comparison of a tag walks its tree again in a copy of the owner map as it was when its first
// walk began, so that its report is word for word the one the exact check alone gives.
//
// The pass over the records is either the group's own (digest_pass) or the caller's, who hands in
// the records one by one through a feed (index4checkRecord).
struct DigestGroup {
  std::vector<std::unique_ptr<TagCheck>> tags;
  std::vector<std::unique_ptr<FastTag>> fast;
  DigestScan scan;
  std::vector<TAGTREE4*> trees;  // of the tags in scan, in the same order
};

// The first part: headers claimed, trees walked, the tags for the pass over the records chosen.
// 0, or negative when the index could not be read.
int digest_walk(TABLE4* data, IndexFile& file, Owners& owner, DigestGroup& g, int* tagId) {
  g.scan.seed = new_seed();
  for (std::unique_ptr<TagCheck>& tag : g.tags) {
    TagCheck& t = *tag;
    g.fast.push_back(std::make_unique<FastTag>());
    FastTag& f = *g.fast.back();
    f.report.name = t.name;
    const auto block = static_cast<std::size_t>(t.at / kBlockSize);
    if (!t.placed) {
      f.report.faults.push_back("header offset " + std::to_string(t.at) + " is not a tag header");
    } else if (t.at != 0 && (owner[block] != 0 || owner[block + 1] != 0)) {
      f.report.faults.push_back("header at " + std::to_string(t.at) +
                                " is shared with another tag or block");
    } else {
      if (t.at != 0) f.headerBlock = static_cast<std::int64_t>(block);
      owner[block] = owner[block + 1] = -1;
      f.id = t.at == 0 ? 1 : ++*tagId;
      const int rc = walk_for_digest(data, file, owner, t, g.scan.seed, f);
      if (rc < 0) return rc;
      if (f.digested) {
        g.scan.tags.push_back(&f);
        g.trees.push_back(&t.tree);
      }
    }
  }
  return 0;
}

// The group's own pass over every record. 0, or the failure.
int digest_pass(TABLE4* data, DigestGroup& g, CDX4REPORT* report) {
  const int n = static_cast<int>(g.scan.tags.size());
  if (n == 0) return 0;
  ++report->recordPasses;
  int keyStride = 1;
  for (const FastTag* f : g.scan.tags) keyStride = std::max(keyStride, f->keyLen);
  std::vector<std::uint8_t> buf(kReadBuffer);
  std::vector<std::uint8_t> keys(static_cast<std::size_t>(keyStride) * static_cast<std::size_t>(n));
  std::vector<int> scratch(2 * static_cast<std::size_t>(n));
  CODE4* c4 = data->context;
  const int saveError = c4->errorCode;
  const int rc = tfile4scanTagsTo(g.trees.data(), n, data, d4recCount(data), buf.data(),
                                  kReadBuffer, keys.data(), keyStride, scratch.data(), digest_key,
                                  &g.scan);
  c4->errorCode = saveError;  // the exact comparison's own passes tell what went wrong
  return rc;
}

// The last part, after the pass over the records (passRc its result): the digests decide, the exact
// comparison takes the rest; the tags' reports go into report in tag-list order.
int digest_finish(TABLE4* data, IndexFile& file, Owners& owner, DigestGroup& g, int passRc,
                  UniqueRule unique, CDX4REPORT* report, SORT4WORKERS* helpers) {
  for (FastTag* f : g.scan.tags) {
    if (passRc != 0) {
      f->exact = true;  // the exact comparison's own pass tells what went wrong
      continue;
    }
    const int decided = decide_by_digest(file, owner, unique, *f);
    if (decided < 0) return decided;
  }
  std::vector<TagCheck*> exact;
  for (std::size_t k = 0; k < g.tags.size(); ++k)
    if (g.fast[k]->exact) exact.push_back(g.tags[k].get());
  if (!exact.empty()) produce_keys(data, exact, helpers, report);
  for (std::size_t k = 0; k < g.tags.size(); ++k) {
    FastTag& f = *g.fast[k];
    if (f.exact) {
      Owners before = owner;
      for (std::size_t j = k + 1; j < g.tags.size(); ++j) unclaim(before, *g.fast[j], true);
      unclaim(before, f, false);
      CDX4TAGREPORT r;
      r.name = g.tags[k]->name;
      const int rc = check_tag(data, file, before, f.id, *g.tags[k], unique, &r);
      if (rc < 0) return rc;
      f.report = std::move(r);
    }
    report->tags.push_back(std::move(f.report));
    g.tags[k].reset();
  }
  return 0;
}

// The tags refs[from, end) in tag-list order, checked kTagsPerPass at a time: the headers read and
// the expressions compiled, one pass over the records for their keys, then each tag walked and
// compared.
int check_tags(TABLE4* data, IndexFile& file, Owners& owner, const std::vector<TagRef>& refs,
               std::size_t first, int* tagId, UniqueRule unique, CheckPath path, CDX4REPORT* report,
               SORT4WORKERS* helpers) {
  for (std::size_t from = first; from < refs.size(); from += kTagsPerPass) {
    const std::size_t to = std::min(refs.size(), from + kTagsPerPass);
    std::vector<std::unique_ptr<TagCheck>> tags;
    {
      const QuietExpressions quiet(data->context);
      tags = prepare_group(data, file, refs, from, to);
      if (path == CheckPath::digest_first) {
        if (file.error() != 0) return file.error();
        DigestGroup g;
        g.tags = std::move(tags);
        int rc = digest_walk(data, file, owner, g, tagId);
        if (rc == 0)
          rc = digest_finish(data, file, owner, g, digest_pass(data, g, report), unique, report,
                             helpers);
        if (rc < 0) return rc;
        continue;
      }
      std::vector<TagCheck*> group;
      for (std::unique_ptr<TagCheck>& tag : tags) group.push_back(tag.get());
      if (file.error() == 0) produce_keys(data, group, helpers, report);
    }
    if (file.error() != 0) return file.error();
    for (std::unique_ptr<TagCheck>& tag : tags) {
      TagCheck& t = *tag;
      CDX4TAGREPORT r;
      r.name = t.name;
      const auto block = static_cast<std::size_t>(t.at / kBlockSize);
      if (!t.placed) {
        r.faults.push_back("header offset " + std::to_string(t.at) + " is not a tag header");
      } else if (t.at != 0 && (owner[block] != 0 || owner[block + 1] != 0)) {
        r.faults.push_back("header at " + std::to_string(t.at) +
                           " is shared with another tag or block");
      } else {
        owner[block] = owner[block + 1] = -1;
        const int rc = check_tag(data, file, owner, t.at == 0 ? 1 : ++*tagId, t, unique, &r);
        if (rc < 0) return rc;
      }
      report->tags.push_back(std::move(r));
      tag.reset();  // its sort and expressions go now
    }
  }
  return 0;
}

}  // namespace

bool CDX4REPORT::ok() const {
  if (!faults.empty()) return false;
  for (const auto& t : tags)
    if (!t.faults.empty()) return false;
  return true;
}

// A check between index4checkBegin and index4checkEnd: the index file, what was found so far, and
// the first group of tags, walked and waiting for the records the caller hands in.
struct CDX4CHECK {
  TABLE4* data = nullptr;
  UniqueRule unique = UniqueRule::any_holder;
  CheckPath path = CheckPath::digest_first;
  DISKFILE4 f{};
  bool opened = false;
  std::unique_ptr<IndexFile> file;
  CDX4REPORT report;
  Faults faults{report.faults};  // the file's own faults
  Owners owner;
  std::int32_t freeList = 0;
  bool tagsRead = false;  // the file's header is usable: its tags and free list are checked
  SORT4WORKERS* helpers = nullptr;
  std::vector<TagRef> refs;
  std::size_t next = 0;  // refs[next ...] are checked at the end
  int tagId = 1;
  std::unique_ptr<DigestGroup>
      riding;  // the first group, whose keys come with the caller's records
  TAGS4FEED* feed = nullptr;
  std::int32_t fed = 0;     // records handed in
  bool feedFailed = false;  // a record out of order, or its keys could not be evaluated

  CDX4CHECK() = default;
  CDX4CHECK(const CDX4CHECK&) = delete;
  CDX4CHECK& operator=(const CDX4CHECK&) = delete;
  ~CDX4CHECK() {
    if (feed != nullptr) tfile4feedEnd(feed);
    riding.reset();
    if (helpers != nullptr) sort4workersStop(helpers);
    if (opened) (void)file4close(&f);
  }
};

namespace {

// The file's header and tag list (check->refs); check->tagsRead when the tags are to be checked.
// 0, or negative when the index could not be read.
int read_tag_list(CDX4CHECK& c) {
  IndexFile& file = *c.file;
  const std::int64_t size = file.size();
  if (size < kTagHeaderSize || size % kBlockSize != 0)
    c.faults.add("file length " + std::to_string(size) + " is not a whole number of blocks");
  if (size < kTagHeaderSize) return 0;
  c.owner.assign(static_cast<std::size_t>(size / kBlockSize), 0);
  Owners& owner = c.owner;
  owner[0] = owner[1] = -1;
  Header top{};
  FaultList topFaults;
  read_header(file, 0, &top, topFaults);
  if (file.error() != 0) return file.error();
  c.faults.append(topFaults);
  if (top.root <= 0 || top.options < kOptCompact) {
    c.faults.add("not an index file of this kind: root <= 0 or options below 0x20");
    return 0;
  }
  c.freeList = top.freeList;
  c.tagsRead = true;
  if (top.options < kOptCompound) {  // a single-tag file: its header tag is the only tag
    c.refs.push_back(TagRef{"(single tag)", 0, true});
    return 0;
  }
  // The tag list: names in order, each naming the offset of its tag's header.
  if (top.keyLen != kTagListKeyLen || (top.options & kOptTagList) == 0)
    c.faults.add("tag-list header: key length " + std::to_string(top.keyLen) + ", options " +
                 std::to_string(top.options));
  std::vector<std::string> listFaults;
  Faults lf(listFaults);
  Collect list;
  TreeWalk walk(file, owner, -2, kTagListKeyLen, kPadBlank, lf, list);
  walk.run(top.root);
  lf.close();
  for (const auto& f2 : listFaults) c.faults.add("tag list: " + f2);
  for (const Entry& e : list.entries) {
    TagRef t;
    t.name.assign(e.key.begin(), e.key.end());
    while (!t.name.empty() && t.name.back() == ' ') t.name.pop_back();
    t.at = e.rec;
    t.placed = t.at >= kTagHeaderSize && t.at % kBlockSize == 0 && t.at + kTagHeaderSize <= size;
    c.refs.push_back(std::move(t));
  }
  return file.error();
}

// The free list: blocks nobody else uses, no cycles. 0, or negative when the index could not be
// read.
int check_free_list(CDX4CHECK& c) {
  IndexFile& file = *c.file;
  Owners& owner = c.owner;
  const std::int64_t size = file.size();
  std::int32_t freeBlock = c.freeList;
  for (std::size_t steps = 0; freeBlock != 0 && steps <= owner.size(); ++steps) {
    if (freeBlock < kTagHeaderSize || freeBlock % kBlockSize != 0 ||
        freeBlock + kBlockSize > size) {
      c.faults.add("free list points outside the file: " + std::to_string(freeBlock));
      break;
    }
    std::int16_t& o = owner[static_cast<std::size_t>(freeBlock / kBlockSize)];
    if (o != 0) {
      c.faults.add("free list reaches " + hex_offset(freeBlock) +
                   ", which is in use or already listed");
      break;
    }
    o = -3;
    const std::uint8_t* p = file.at(freeBlock, 4);
    if (p == nullptr) return file.error();
    freeBlock = static_cast<std::int32_t>(le32(p));
  }
  return 0;
}

// The first group of tags read and walked, ready for the caller's records. 0, or negative when the
// index could not be read.
int start_riding_group(CDX4CHECK& c) {
  const std::size_t to = std::min(c.refs.size(), static_cast<std::size_t>(kTagsPerPass));
  const QuietExpressions quiet(c.data->context);
  auto g = std::make_unique<DigestGroup>();
  g->tags = prepare_group(c.data, *c.file, c.refs, 0, to);
  if (c.file->error() != 0) return c.file->error();
  const int rc = digest_walk(c.data, *c.file, c.owner, *g, &c.tagId);
  if (rc < 0) return rc;
  c.next = to;
  if (!g->scan.tags.empty() && tfile4feedStart(g->trees.data(), static_cast<int>(g->trees.size()),
                                               c.data, digest_key, &g->scan, &c.feed) != 0) {
    c.feed = nullptr;
    c.feedFailed = true;  // the group's own pass meets the failure again and tells it
  }
  c.riding = std::move(g);
  return 0;
}

// The rest of the check: the first group decided, the other tags checked, the free list.
int finish_check(CDX4CHECK& c) {
  if (c.riding != nullptr) {
    // The caller's records count when they were every record, in order; none at all, and the
    // group reads them itself; some, and the exact comparison decides every tag of the group.
    const std::int32_t count = d4recCount(c.data);
    int passRc = -1;
    if (c.feed != nullptr) {
      tfile4feedEnd(c.feed);
      c.feed = nullptr;
    }
    const QuietExpressions quiet(c.data->context);
    if (!c.feedFailed && c.fed == count)
      passRc = 0;
    else if (!c.feedFailed && c.fed == 0)
      passRc = digest_pass(c.data, *c.riding, &c.report);
    const int rc =
        digest_finish(c.data, *c.file, c.owner, *c.riding, passRc, c.unique, &c.report, c.helpers);
    c.riding.reset();
    if (rc < 0) return rc;
  }
  int rc = check_tags(c.data, *c.file, c.owner, c.refs, c.next, &c.tagId, c.unique, c.path,
                      &c.report, c.helpers);
  if (rc < 0) return rc;
  sort4workersStop(c.helpers);
  c.helpers = nullptr;
  return check_free_list(c);
}

}  // namespace

int index4checkBegin(TABLE4* data, const char* indexName, CDX4CHECK** check, UniqueRule unique,
                     CheckPath path) {
  *check = nullptr;
  auto c = std::make_unique<CDX4CHECK>();
  c->data = data;
  c->unique = unique;
  c->path = path;
  CODE4* c4 = data->context;
  const int saveReadOnly = c4->readOnly;
  c4->readOnly = 1;
  int rc = file4open(&c->f, c4, indexName);
  c4->readOnly = saveReadOnly;
  if (rc != 0) return rc < 0 ? rc : kErrOpen;
  c->opened = true;
  const std::int64_t len = file4len(&c->f);
  if (len < 0) return static_cast<int>(len);
  c->file = std::make_unique<IndexFile>(&c->f, len);
  rc = read_tag_list(*c);
  if (rc < 0) return rc;
  if (c->tagsRead) {
    c->helpers = sort4workersStart(sort4buildHelpers());
    if (path == CheckPath::digest_first && !c->refs.empty()) {
      rc = start_riding_group(*c);
      if (rc < 0) return rc;
    }
  }
  *check = c.release();
  return 0;
}

void index4checkRecord(CDX4CHECK* check) {
  if (check->feed == nullptr || check->feedFailed) return;
  TABLE4* data = check->data;
  if (data->recNum != check->fed + 1) {
    check->feedFailed = true;
    return;
  }
  ++check->fed;
  const QuietExpressions quiet(data->context);
  if (tfile4feedRecord(check->feed) != 0) check->feedFailed = true;
}

int index4checkEnd(CDX4CHECK* check, CDX4REPORT* report) {
  std::unique_ptr<CDX4CHECK> c(check);
  *report = CDX4REPORT{};
  int rc = c->tagsRead ? finish_check(*c) : 0;
  if (rc < 0) return rc;
  c->faults.close();
  rc = file4close(&c->f);
  c->opened = false;
  if (rc < 0) return rc;
  *report = std::move(c->report);
  return 0;
}

void index4checkAbandon(CDX4CHECK* check) {
  delete check;
}

int index4check(TABLE4* data, const char* indexName, CDX4REPORT* report, UniqueRule unique,
                CheckPath path) {
  *report = CDX4REPORT{};
  CDX4CHECK* check = nullptr;
  const int rc = index4checkBegin(data, indexName, &check, unique, path);
  if (rc < 0) return rc;
  return index4checkEnd(check, report);
}

std::vector<std::string> index4checkLines(const CDX4REPORT& report) {
  std::vector<std::string> lines;
  int bad = 0;
  for (const auto& t : report.tags) {
    std::string line = t.name + ": " + std::to_string(t.keys) + " keys";
    if (t.expected >= 0 && t.expected != t.keys)
      line += " (" + std::to_string(t.expected) +
              (t.keysMayLack ? " distinct keys in the records)" : " expected)");
    line += ", " + std::to_string(t.levels) + (t.levels == 1 ? " level" : " levels");
    if (t.faults.empty()) {
      line += ", ok";
    } else {
      ++bad;
      line += ", FAULTY:";
      for (const auto& f : t.faults) line += " " + f + ";";
      line.pop_back();
    }
    lines.push_back(line);
  }
  for (const auto& f : report.faults) lines.push_back("index: " + f);
  std::string summary = std::to_string(report.tags.size()) + " tags checked";
  if (report.ok()) summary += ", the index is sound";
  else
    summary += ", " + std::to_string(bad) + " with faults" +
               (report.faults.empty() ? "" : ", faults in the index file");
  lines.push_back(summary);
  return lines;
}
