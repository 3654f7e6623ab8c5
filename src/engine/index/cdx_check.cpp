// The index checker (see cdx_check.h). It trusts nothing in the file: every offset and count is
// checked before it is used, a block reached twice is reported instead of followed, and the walk of
// the tree never goes deeper than the file has blocks.
#include "engine/index/cdx_check.h"

#include <algorithm>
#include <cstring>

#include "engine/bytes.h"
#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/expr/expr4.h"
#include "engine/file4.h"
#include "engine/index/cdx_block.h"
#include "engine/index/cdx_build.h"
#include "engine/index/index4.h"
#include "engine/record4.h"

using namespace cdx;

namespace {

constexpr std::size_t kMaxFaults = 12;  // faults listed per tag; the rest are counted
constexpr int kReadBuffer = 65536;

struct Entry {
  std::vector<std::uint8_t> key;
  std::uint32_t rec = 0;
  bool operator<(const Entry& o) const { return key != o.key ? key < o.key : rec < o.rec; }
  bool operator==(const Entry& o) const { return key == o.key && rec == o.rec; }
};

std::string hex_offset(std::int64_t off) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "block %lld", static_cast<long long>(off));
  return buf;
}

std::string printable(const std::vector<std::uint8_t>& key) {
  std::string s;
  for (const std::uint8_t c : key) {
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

class Faults {
 public:
  explicit Faults(std::vector<std::string>& out) : out_(out) {}
  void add(const std::string& f) {
    if (out_.size() < kMaxFaults) out_.push_back(f);
    else ++dropped_;
  }
  void close() {
    if (dropped_ > 0) out_.push_back("... and " + std::to_string(dropped_) + " more faults");
  }
 private:
  std::vector<std::string>& out_;
  long dropped_ = 0;
};

// The walk of one tag's tree.
class TreeWalk {
 public:
  TreeWalk(const std::vector<std::uint8_t>& file, std::vector<int>& owner, int tagId, int keyLen,
           std::uint8_t pad, Faults& faults)
      : file_(file), owner_(owner), tag_id_(tagId), key_len_(keyLen), pad_(pad), faults_(faults) {}

  void run(std::int32_t root) {
    Entry last;
    visit(root, 0, true, &last);
    check_siblings();
    check_order();
  }
  std::vector<Entry>& keys() { return keys_; }
  int levels() const { return leaf_depth_ < 0 ? 0 : leaf_depth_ + 1; }

 private:
  bool valid_block(std::int64_t off, const std::string& what) {
    if (off < kTagHeaderSize || off % kBlockSize != 0 ||
        off + kBlockSize > static_cast<std::int64_t>(file_.size())) {
      faults_.add(what + " points outside the file's node blocks: " + std::to_string(off));
      return false;
    }
    int& owner = owner_[static_cast<std::size_t>(off / kBlockSize)];
    if (owner != 0) {
      faults_.add(hex_offset(off) + " is reached twice (already used " +
                  (owner == tag_id_ ? std::string("by this tag") : "elsewhere") + ")");
      return false;
    }
    owner = tag_id_;
    return true;
  }

  // Visits a block; on return *last holds its greatest key and record number. false: not usable.
  bool visit(std::int32_t off, int depth, bool is_root, Entry* last) {
    if (!valid_block(off, is_root ? std::string("root") : "child pointer")) return false;
    const std::uint8_t* block = file_.data() + off;
    const NodeHeader h = read_node_header(block);
    if (((h.attr & kAttrRoot) != 0) != is_root)
      faults_.add(hex_offset(off) + ": root attribute " + (is_root ? "missing" : "set on a non-root block"));
    if (h.attr > (kAttrRoot | kAttrLeaf)) faults_.add(hex_offset(off) + ": unknown attributes " + std::to_string(h.attr));
    if (static_cast<std::size_t>(depth) >= levels_.size()) levels_.resize(static_cast<std::size_t>(depth) + 1);
    levels_[static_cast<std::size_t>(depth)].push_back({off, h.left, h.right});
    if (h.attr & kAttrLeaf) return visit_leaf(off, block, depth, is_root, last);
    std::vector<BranchEntry> entries;
    const std::string fault = decode_branch(block, key_len_, entries);
    if (!fault.empty()) {
      faults_.add(hex_offset(off) + ": " + fault);
      return false;
    }
    for (const BranchEntry& e : entries) {
      Entry child_last;
      if (!visit(e.child, depth + 1, false, &child_last)) continue;
      if (child_last.key != e.key || child_last.rec != e.rec_no)
        faults_.add(hex_offset(off) + ": entry for " + hex_offset(e.child) + " holds " + printable(e.key) +
                    " record " + std::to_string(e.rec_no) + ", the child ends with " +
                    printable(child_last.key) + " record " + std::to_string(child_last.rec));
    }
    last->key = entries.back().key;
    last->rec = entries.back().rec_no;
    return true;
  }

  bool visit_leaf(std::int32_t off, const std::uint8_t* block, int depth, bool is_root, Entry* last) {
    if (leaf_depth_ < 0) leaf_depth_ = depth;
    else if (leaf_depth_ != depth) faults_.add(hex_offset(off) + ": leaf at level " + std::to_string(depth) +
                                               ", other leaves at level " + std::to_string(leaf_depth_));
    std::vector<LeafEntry> entries;
    const std::string fault = decode_leaf(block, key_len_, pad_, entries);
    if (!fault.empty()) faults_.add(hex_offset(off) + ": " + fault);
    if (entries.empty() && !is_root) faults_.add(hex_offset(off) + ": empty leaf below the root");
    for (LeafEntry& e : entries) keys_.push_back(Entry{std::move(e.key), e.rec_no});
    if (entries.empty()) return false;
    *last = keys_.back();
    return true;
  }

  void check_siblings() {
    for (std::size_t level = 0; level < levels_.size(); ++level) {
      const auto& v = levels_[level];
      for (std::size_t k = 0; k < v.size(); ++k) {
        const std::int32_t left = k == 0 ? kNoBlock : v[k - 1].off;
        const std::int32_t right = k + 1 == v.size() ? kNoBlock : v[k + 1].off;
        if (v[k].left != left)
          faults_.add(hex_offset(v[k].off) + ": left link " + std::to_string(v[k].left) + ", expected " + std::to_string(left));
        if (v[k].right != right)
          faults_.add(hex_offset(v[k].off) + ": right link " + std::to_string(v[k].right) + ", expected " + std::to_string(right));
      }
    }
  }

  void check_order() {
    for (std::size_t k = 1; k < keys_.size(); ++k)
      if (!(keys_[k - 1] < keys_[k]))
        faults_.add("key " + std::to_string(k + 1) + " " + printable(keys_[k].key) + " record " +
                    std::to_string(keys_[k].rec) + " is not above the key before it (record " +
                    std::to_string(keys_[k - 1].rec) + ")");
  }

  struct Node {
    std::int32_t off, left, right;
  };
  const std::vector<std::uint8_t>& file_;
  std::vector<int>& owner_;
  int tag_id_;
  int key_len_;
  std::uint8_t pad_;
  Faults& faults_;
  std::vector<Entry> keys_;
  std::vector<std::vector<Node>> levels_;
  int leaf_depth_ = -1;
};

struct Header {
  std::int32_t root, freeList;
  int keyLen, options, signature, descending;
  std::string collation, keyExpr, filterExpr;
};

bool read_header(const std::vector<std::uint8_t>& file, std::int64_t at, Header* h, Faults& faults) {
  if (at + kTagHeaderSize > static_cast<std::int64_t>(file.size())) {
    faults.add("tag header at " + std::to_string(at) + " lies beyond the end of the file");
    return false;
  }
  const std::uint8_t* p = file.data() + at;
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
  h->filterExpr.assign(area + filterPos, strnlen(area + filterPos, static_cast<std::size_t>(filterLen)));
  return true;
}

struct Collector {
  std::vector<Entry>* out;
  int keyLen;
};

int collect(void* ctx, std::int32_t rec, const std::uint8_t* key) {
  auto* c = static_cast<Collector*>(ctx);
  c->out->push_back(Entry{std::vector<std::uint8_t>(key, key + c->keyLen), static_cast<std::uint32_t>(rec)});
  return 0;
}

// The keys the records give for a tag, in order (for a unique tag every record's key: which of them
// the tag must hold is compare_unique's to say). false with a fault when they cannot be computed (an
// expression that does not compile, a length that does not match).
bool expected_keys(TABLE4* data, const Header& h, std::vector<Entry>* out, int* keyType, Faults& faults) {
  CODE4* c4 = data->context;
  TAGTREE4 t{};
  t.keyLen = static_cast<std::int16_t>(h.keyLen);
  t.typeCode = static_cast<std::uint8_t>(h.options);
  if (!h.collation.empty() && h.collation != kCollationGeneral) {
    faults.add("unsupported collating sequence \"" + h.collation + "\"");
    return false;
  }
  const int saveError = c4->errorCode;
  const int saveReport = c4->reportExprErrors;
  c4->reportExprErrors = 0;
  bool ok = collate4setup(c4, &t.collation, h.collation.empty() ? 0 : 1, data->codePage) == 0;
  if (!ok) faults.add("the table's code page " + std::to_string(data->codePage) + " has no GENERAL collation");
  if (ok && (expr4parseCode(data, h.keyExpr.c_str(), &t, &t.expr) < 0 || t.expr == nullptr)) {
    faults.add("key expression \"" + h.keyExpr + "\" does not compile here");
    ok = false;
  }
  if (ok) {
    t.expr->tagCollation = &t.collation;
    t.expr->tagCandidate = (h.options & kOptCandidate) != 0;
    t.expr->keyCharBytes = t.collation.kind == 1 && expr4type(t.expr) == 'C' ? 2 : 1;
    if (expr4keyLen(t.expr) != h.keyLen) {
      faults.add("key expression gives " + std::to_string(expr4keyLen(t.expr)) + "-byte keys, the header says " +
                 std::to_string(h.keyLen));
      ok = false;
    }
  }
  if (ok && (h.options & kOptFilter) != 0 &&
      (expr4parseCode(data, h.filterExpr.c_str(), &t, &t.filter) < 0 || t.filter == nullptr)) {
    faults.add("filter \"" + h.filterExpr + "\" does not compile here");
    ok = false;
  }
  if (t.expr != nullptr) *keyType = expr4type(t.expr);
  if (ok && tfile4setKeyType(&t, expr4type(t.expr)) < 0) {
    faults.add("key type not usable in an index");
    ok = false;
  }
  if (ok) {
    std::vector<std::uint8_t> buf(kReadBuffer), key(static_cast<std::size_t>(h.keyLen) + 1);
    Collector col{out, h.keyLen};
    const std::int32_t count = d4recCount(data);
    if (count < 0 || tfile4scan(&t, data, count, buf.data(), kReadBuffer, key.data(), collect, &col, 0) != 0) {
      faults.add("the records could not be read or evaluated");
      ok = false;
    }
  }
  expr4free(t.expr);
  expr4free(t.filter);
  c4->reportExprErrors = saveReport;
  c4->errorCode = saveError;
  if (!ok) return false;
  std::sort(out->begin(), out->end());
  return true;
}

std::string record_list(const std::vector<Entry>& v, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t k = from; k < to && k < from + 5; ++k) s += (s.empty() ? "" : ", ") + std::to_string(v[k].rec);
  if (to - from > 5) s += ", ...";
  return s;
}

// The fault of an entry whose key no record gives: a record number outside the table is named as
// such, since no key can be right for it.
std::string not_given(const Entry& e, std::int32_t count) {
  if (e.rec == 0 || e.rec > static_cast<std::uint32_t>(count))
    return "the tag holds " + printable(e.key) + " for record " + std::to_string(e.rec) +
           ", beyond the table's " + std::to_string(count) + " records";
  return "the tag holds " + printable(e.key) + " for record " + std::to_string(e.rec) +
         ", which the records do not give";
}

// A unique tag, both lists sorted. Under either rule every entry names a record that has its key
// (under first_record, the first such record) and no key has a second entry. Under first_record
// every key the records give must be there; under any_holder keys may be absent. Returns the number
// of distinct keys the records give.
long compare_unique(std::vector<Entry> found, const std::vector<Entry>& want, UniqueRule rule,
                    std::int32_t count, Faults& faults) {
  std::sort(found.begin(), found.end());  // a tag out of order is reported by the walk already
  long distinct = 0;
  std::size_t i = 0, j = 0;
  while (i < found.size() || j < want.size()) {
    // The groups of entries with the next key in either list.
    const std::vector<std::uint8_t>& key =
        j == want.size() || (i < found.size() && found[i].key < want[j].key) ? found[i].key : want[j].key;
    std::size_t i_end = i, j_end = j;
    while (i_end < found.size() && found[i_end].key == key) ++i_end;
    while (j_end < want.size() && want[j_end].key == key) ++j_end;
    if (j_end > j) ++distinct;
    if (i_end == i && rule == UniqueRule::first_record)
      faults.add("the tag lacks " + printable(key) + " for record " + std::to_string(want[j].rec));
    for (std::size_t k = i; k < i_end; ++k) {
      const std::uint32_t rec = found[k].rec;
      bool fits = false;
      if (k == i && j_end > j) {
        fits = rule == UniqueRule::first_record
                   ? rec == want[j].rec
                   : std::binary_search(want.begin() + static_cast<std::ptrdiff_t>(j),
                                        want.begin() + static_cast<std::ptrdiff_t>(j_end), found[k]);
      }
      if (fits) continue;
      if (k > i) {
        faults.add("the tag holds " + printable(key) + " for record " + std::to_string(rec) +
                   " as well, a second entry for one key in a unique tag");
      } else if (j_end == j || rec == 0 || rec > static_cast<std::uint32_t>(count)) {
        faults.add(not_given(found[k], count));
      } else {
        faults.add("the tag holds " + printable(key) + " for record " + std::to_string(rec) + ", which " +
                   (rule == UniqueRule::first_record
                        ? "is not the first record with that key (" + std::to_string(want[j].rec) + ")"
                        : "does not have that key (records " + record_list(want, j, j_end) + " have it)"));
      }
    }
    i = i_end;
    j = j_end;
  }
  return distinct;
}

void compare_keys(const std::vector<Entry>& found, const std::vector<Entry>& want,
                  std::int32_t count, Faults& faults) {
  std::size_t i = 0, j = 0;
  while (i < found.size() || j < want.size()) {
    if (j == want.size() || (i < found.size() && found[i] < want[j])) {
      faults.add(not_given(found[i], count));
      ++i;
    } else if (i == found.size() || want[j] < found[i]) {
      faults.add("the tag lacks " + printable(want[j].key) + " for record " + std::to_string(want[j].rec));
      ++j;
    } else {
      ++i;
      ++j;
    }
  }
}

void check_tag(TABLE4* data, const std::vector<std::uint8_t>& file, std::vector<int>& owner, int tagId,
               std::int64_t at, UniqueRule unique, CDX4TAGREPORT* r) {
  Faults faults(r->faults);
  Header h{};
  if (!read_header(file, at, &h, faults)) {
    faults.close();
    return;
  }
  r->defined = true;
  r->expression = h.keyExpr;
  // The filter text counts only with the filter bit: without it the tag holds every record.
  if ((h.options & kOptFilter) != 0) r->filter = h.filterExpr;
  r->unique = (h.options & kOptUnique) != 0;
  r->candidate = (h.options & kOptCandidate) != 0;
  r->descending = h.descending != 0;
  if (h.signature != kSignature) faults.add("tag signature " + std::to_string(h.signature) + " is not supported");
  if ((h.options & (kOptCompact | kOptCompound)) != (kOptCompact | kOptCompound))
    faults.add("options " + std::to_string(h.options) + " lack the compact or compound bit");
  if (h.descending > 1) faults.add("descending field " + std::to_string(h.descending));
  if (h.signature == kSignature) {
    std::vector<Entry> want;
    int keyType = 0;  // unknown when the key expression does not compile: decode as characters
    const bool have_want = expected_keys(data, h, &want, &keyType, faults);
    const bool blanks = h.collation.empty() && (keyType == 0 || keyType == 'C' || keyType == 'W');
    TreeWalk walk(file, owner, tagId, h.keyLen, blanks ? kPadBlank : kPadZero, faults);
    walk.run(h.root);
    r->keys = static_cast<long>(walk.keys().size());
    r->levels = walk.levels();
    const std::int32_t count = d4recCount(data);
    if (have_want && r->unique) {
      r->expected = compare_unique(walk.keys(), want, unique, count, faults);
      r->keysMayLack = unique == UniqueRule::any_holder;
    } else if (have_want) {
      r->expected = static_cast<long>(want.size());
      compare_keys(walk.keys(), want, count, faults);
    }
  }
  faults.close();
}

}  // namespace

bool CDX4REPORT::ok() const {
  if (!faults.empty()) return false;
  for (const auto& t : tags)
    if (!t.faults.empty()) return false;
  return true;
}

int index4check(TABLE4* data, const char* indexName, CDX4REPORT* report, UniqueRule unique) {
  *report = CDX4REPORT{};
  CODE4* c4 = data->context;
  DISKFILE4 f{};
  const int saveReadOnly = c4->readOnly;
  c4->readOnly = 1;
  int rc = file4open(&f, c4, indexName);
  c4->readOnly = saveReadOnly;
  if (rc != 0) return rc < 0 ? rc : kErrOpen;
  const std::int64_t len = file4len(&f);
  std::vector<std::uint8_t> file(len > 0 ? static_cast<std::size_t>(len) : 0);
  if (len > 0) rc = file4readAll(&f, file.data(), static_cast<std::uint32_t>(len), 0);
  const int closeRc = file4close(&f);
  if (rc < 0) return rc;
  if (closeRc < 0) return closeRc;
  Faults faults(report->faults);
  if (file.size() < static_cast<std::size_t>(kTagHeaderSize) || file.size() % kBlockSize != 0)
    faults.add("file length " + std::to_string(file.size()) + " is not a whole number of blocks");
  if (file.size() < static_cast<std::size_t>(kTagHeaderSize)) {
    faults.close();
    return 0;
  }
  std::vector<int> owner(file.size() / kBlockSize, 0);
  owner[0] = owner[1] = -1;
  Header top{};
  read_header(file, 0, &top, faults);
  if (top.root <= 0 || top.options < kOptCompact) {
    faults.add("not an index file of this kind: root <= 0 or options below 0x20");
    faults.close();
    return 0;
  }
  if (top.options < kOptCompound) {  // a single-tag file: its header tag is the only tag
    report->tags.emplace_back();
    report->tags.back().name = "(single tag)";
    check_tag(data, file, owner, 1, 0, unique, &report->tags.back());
    faults.close();
    return 0;
  }
  // The tag list: names in order, each naming the offset of its tag's header.
  if (top.keyLen != kTagListKeyLen || (top.options & kOptTagList) == 0)
    faults.add("tag-list header: key length " + std::to_string(top.keyLen) + ", options " + std::to_string(top.options));
  std::vector<std::string> listFaults;
  Faults lf(listFaults);
  TreeWalk list(file, owner, -2, kTagListKeyLen, kPadBlank, lf);
  list.run(top.root);
  lf.close();
  for (const auto& f2 : listFaults) faults.add("tag list: " + f2);
  int tagId = 1;
  for (const Entry& e : list.keys()) {
    CDX4TAGREPORT r;
    r.name.assign(e.key.begin(), e.key.end());
    while (!r.name.empty() && r.name.back() == ' ') r.name.pop_back();
    const std::int64_t at = e.rec;
    if (at < kTagHeaderSize || at % kBlockSize != 0 || at + kTagHeaderSize > static_cast<std::int64_t>(file.size())) {
      r.faults.push_back("header offset " + std::to_string(at) + " is not a tag header");
    } else if (owner[static_cast<std::size_t>(at / kBlockSize)] != 0 ||
               owner[static_cast<std::size_t>(at / kBlockSize) + 1] != 0) {
      r.faults.push_back("header at " + std::to_string(at) + " is shared with another tag or block");
    } else {
      owner[static_cast<std::size_t>(at / kBlockSize)] = owner[static_cast<std::size_t>(at / kBlockSize) + 1] = -1;
      check_tag(data, file, owner, ++tagId, at, unique, &r);
    }
    report->tags.push_back(std::move(r));
  }
  // The free list: blocks nobody else uses, no cycles.
  std::int32_t freeBlock = top.freeList;
  for (std::size_t steps = 0; freeBlock != 0 && steps <= owner.size(); ++steps) {
    if (freeBlock < kTagHeaderSize || freeBlock % kBlockSize != 0 ||
        freeBlock + kBlockSize > static_cast<std::int64_t>(file.size())) {
      faults.add("free list points outside the file: " + std::to_string(freeBlock));
      break;
    }
    int& o = owner[static_cast<std::size_t>(freeBlock / kBlockSize)];
    if (o != 0) {
      faults.add("free list reaches " + hex_offset(freeBlock) + ", which is in use or already listed");
      break;
    }
    o = -3;
    freeBlock = static_cast<std::int32_t>(le32(file.data() + freeBlock));
  }
  faults.close();
  return 0;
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
  else summary += ", " + std::to_string(bad) + " with faults" + (report.faults.empty() ? "" : ", faults in the index file");
  lines.push_back(summary);
  return lines;
}
