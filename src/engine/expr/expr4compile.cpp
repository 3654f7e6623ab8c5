// expr4parse: runs the parser and the type pass over a text and packs the result into one block.
#include <cstdlib>
#include <cstring>

#include "engine/code4.h"
#include "engine/data4.h"
#include "engine/error4.h"
#include "engine/expr/expr4parse.h"
#include "engine/expr/expr4table.h"
#include "engine/util4.h"

namespace {

constexpr std::size_t kKeySlack = 2;   // the key buffer holds a key plus two bytes
constexpr std::size_t kMinKeyLen = 8;  // numeric and date keys are 8 bytes whatever the value's length

// Copies the parse into one allocation: header, entries, constants, text.
EXPRCODE4* pack(EXPR4PARSE* p, int buf_len) {
  const std::size_t steps = sizeof(EXPRSTEP4) * static_cast<std::size_t>(p->stepN);
  const std::size_t consts = static_cast<std::size_t>(p->constants.pos);
  const std::size_t text = static_cast<std::size_t>(p->len) + 1;
  char* block = static_cast<char*>(u4allocZero(p->context, sizeof(EXPRCODE4) + steps + consts + text));
  if (block == nullptr) return nullptr;
  auto* expr = reinterpret_cast<EXPRCODE4*>(block);
  char* at = block + sizeof(EXPRCODE4);
  expr->info = reinterpret_cast<EXPRSTEP4*>(at);
  std::memcpy(at, p->steps, steps);
  at += steps;
  expr->constants = at;
  if (consts > 0) std::memcpy(at, p->constants.ptr, consts);
  at += consts;
  std::memcpy(at, p->text, text - 1);
  at[text - 1] = '\0';
  expr->source = at;
  expr->infoN = p->stepN;
  const EXPRSTEP4& last = p->steps[p->stepN - 1];
  expr->len = last.len;
  expr->type = expr4functions[last.functionIndex].type;
  expr->tag = p->tag;
  expr->data = p->data;
  expr->dataFile = p->data->dataFile;
  expr->context = p->context;
  expr->bufLen = buf_len;
  expr->hasTrim = p->hasTrim;
  return expr;
}

int compile(EXPR4PARSE* p) {
  int rc = expr4parseExpr(p);
  if (rc == 0 && s4stackCur(&p->op) != kE4MarkEmpty)
    rc = e4parseError(p, -410, loc4::expr4parse, p->text, nullptr);
  if (rc < 0) return rc;
  return e4massage(p);  // the evaluation buffer length, or an error
}

}  // namespace

int expr4parseCode(TABLE4* data, const char* text, TAGTREE4* tag, EXPRCODE4** out) {
  if (out != nullptr) *out = nullptr;
  if (data == nullptr || text == nullptr || out == nullptr)
    return error4raise(data != nullptr ? data->context : nullptr, kErrParmNull, loc4::expr4parse);
  CODE4* c4 = data->context;
  if (code4inError(c4)) return kErrUnacknowledged;
  EXPR4PARSE parse{};
  parse.context = c4;
  parse.data = data;
  parse.tag = tag;
  parse.text = text;
  parse.len = static_cast<int>(strnlen(text, kE4MaxResultLen));
  parse.op = S4STACK{parse.opBytes, kE4OperatorStackBytes, 0};
  parse.constants = S4STACK{parse.constantBytes, kE4ConstantsBytes, 0};
  int rc = parse.len < kE4MaxResultLen ? compile(&parse)
                                       : e4parseError(&parse, -920, loc4::expr4parse, nullptr, nullptr);
  if (rc > 0) {
    const int buf_len = rc;
    // Evaluation writes into the context's work buffer, keys go to its key buffer: size both now.
    rc = u4allocAgainDefault(c4, c4->workBuf, c4->workBufLen, static_cast<std::size_t>(buf_len));
    const std::size_t key_len = static_cast<std::size_t>(parse.steps[parse.stepN - 1].len);
    if (rc == 0)
      rc = u4allocAgainDefault(c4, c4->keyBuf, c4->keyBufLen,
                               (key_len > kMinKeyLen ? key_len : kMinKeyLen) + kKeySlack);
    if (rc == 0) {
      *out = pack(&parse, buf_len);
      if (*out == nullptr) rc = e4parseError(&parse, kErrMemory, loc4::expr4parse, text, nullptr);
    }
  }
  std::free(parse.steps);
  return rc;
}

EXPRCODE4* expr4parse(TABLE4* data, const char* text, TAGTREE4* tag) {
  EXPRCODE4* expr = nullptr;
  (void)expr4parseCode(data, text, tag, &expr);  // failures were raised or are silent by setting
  return expr;
}

void expr4free(EXPRCODE4* expr) { u4free(expr); }
