// Bit-vector operator families and bit-vector numerals of the term manager.

#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

// One row of the table that drives bv_width_symbol: the name prefix, the tag, and enough of the
// shape to build the function type. An arity of 1 gives a unary type; any other value gives a
// binary one.
struct WidthFamilyInfo {
  const char* text;
  SymbolTag::tag tag;
  unsigned arity;
  char result;  // 'W': BV w, 'B': Bool, '1': BV 1
};

// The family list writes its result kind as a bare token. Pasting that token onto ZELK_RESULT_
// picks one of these characters, so a new kind in the list needs a macro here and a matching case
// in bv_width_symbol.
#define ZELK_RESULT_W 'W'
#define ZELK_RESULT_B 'B'
#define ZELK_RESULT_W1 '1'

// Indexed directly by BVWidthIndex, so the rows must stand in the order of the enumerators.
// Expanding the shared family list supplies that order; a row added by hand could shift the ones
// after it.
const WidthFamilyInfo width_families[] = {
#define ZELK_BV_WIDTH_INFO(name, tag, text, arity, result) \
  {text, SymbolTag::tag, arity, ZELK_RESULT_##result},
    ZELK_BV_WIDTH_FAMILIES(ZELK_BV_WIDTH_INFO)
#undef ZELK_BV_WIDTH_INFO
};

struct AmountFamilyInfo {
  const char* text;
  SymbolTag::tag tag;
  bool widens;
};

// Indexed by BVAmountIndex in the same way. The widens flag separates operators whose result grows
// by the amount from those that keep the operand's width.
const AmountFamilyInfo amount_families[] = {
#define ZELK_BV_AMOUNT_INFO(name, tag, text, widens) {text, SymbolTag::tag, widens},
    ZELK_BV_AMOUNT_FAMILIES(ZELK_BV_AMOUNT_INFO)
#undef ZELK_BV_AMOUNT_INFO
};

// The two wordings of the operand error: binary operators and conversions say
// "bit vector", unary operators say "bit-vector".
const char* const not_a_bv_binary = " is not a bit vector";
const char* const not_a_bv_unary = " is not a bit-vector";

}  // namespace

// Appends the indices to the prefix in the order given, so "bvextract" with {7, 4, 32} becomes
// "bvextract_7_4_32". The result points into the member name_buffer: it holds only until the next
// call, and callers must use it at once rather than keep it.
const char* TermManager::compose_indexed(const char* text,
                                         std::initializer_list<uint64_t> indices) {
  name_buffer = text;
  for (uint64_t i : indices) {
    name_buffer += '_';
    name_buffer += std::to_string(i);
  }
  return name_buffer.c_str();
}

// Returns the width of t or throws, with noun as the tail of the message. The check does not
// depend on typecheck_enabled, because the width is needed to choose the operator symbol at all.
unsigned long TermManager::bv_width_of(const Term_* t, const char* noun) const {
  unsigned long w = 0;
  if (!is_bv_type(sort_of(t), &w)) {
    throw error("type error. term " + t->to_shallow_str() + noun);
  }
  return w;
}

// Finds or creates the one symbol of family f at width w. Later requests are answered from by_key,
// so a symbol is added to the signature only on the first request for a width.
const Symbol* TermManager::bv_width_symbol(BVWidthIndex f, unsigned long w) {
  WidthFamily& fam = bv_width_families[f];
  auto it = fam.by_key.find(w);
  if (it != fam.by_key.end()) {
    return it->second;
  }
  const WidthFamilyInfo& info = width_families[f];
  const Type* bv = get_bv_type(w);
  const Type* result = bv;
  // For a binary family at width 8, 'B' yields (BV 8, BV 8) to Bool and '1' yields (BV 8, BV 8) to
  // BV 1. With 'W' neither branch runs and the result stays BV 8.
  if (info.result == 'B') {
    result = bool_type;
  } else if (info.result == '1') {
    result = get_bv_type(1);
  }
  const Type* sort =
      info.arity == 1 ? function_sort({bv, result}) : function_sort({bv, bv, result});
  const Symbol* s = add_interpreted_symbol(compose_indexed(info.text, {w}), sort, info.tag);
  // The two maps are inverses and must be filled together: by_key serves the makers, by_symbol
  // lets the is_bv_ recognizers get the width back. Filling them after the symbol exists means a
  // throw while creating it leaves no half-made entry.
  fam.by_symbol[s] = w;
  fam.by_key[w] = s;
  return s;
}

// Generates a symbol maker and a recognizer for a family. The recognizer accepts a null w when the
// caller only wants the yes or no answer, and leaves *w untouched when it returns false.
#define ZELK_DEFINE_BV_WIDTH(name, tag, text, arity, result)                \
  const Symbol* TermManager::make_bv_##name##_symbol(unsigned long w) {     \
    return bv_width_symbol(BVW_##name, w);                                  \
  }                                                                         \
  bool TermManager::is_bv_##name(const Symbol* s, unsigned long* w) const { \
    uint64_t k = 0;                                                         \
    if (!decode(bv_width_families[BVW_##name], s, &k)) {                    \
      return false;                                                         \
    }                                                                       \
    if (w != nullptr) {                                                     \
      *w = k;                                                               \
    }                                                                       \
    return true;                                                            \
  }
ZELK_BV_WIDTH_FAMILIES(ZELK_DEFINE_BV_WIDTH)
#undef ZELK_DEFINE_BV_WIDTH

const Term_* TermManager::bv_binary(BVWidthIndex f, const Term_* a, const Term_* b,
                                    const char* name) {
  // Only the width of a selects the symbol. Its type asks for two arguments of that same width,
  // and b is passed on to make_bin without being measured here.
  unsigned long w = bv_width_of(a, not_a_bv_binary);
  return make_bin(bv_width_symbol(f, w), a, b, name);
}

const Term_* TermManager::make_bv_not(const Term_* t) {
  return build1(bv_width_symbol(BVW_not, bv_width_of(t, not_a_bv_unary)), t, "make_bv_not");
}

const Term_* TermManager::make_bv_neg(const Term_* t) {
  return build1(bv_width_symbol(BVW_neg, bv_width_of(t, not_a_bv_unary)), t, "make_bv_neg");
}

// The words and, or and xor are operator tokens in C++, but pasting and stringizing work on their
// spelling, so they still form names such as make_bv_and. The unary not and neg are written out
// above because they take one operand and use the other error wording.
#define ZELK_DEFINE_BV_BINARY(name)                                          \
  const Term_* TermManager::make_bv_##name(const Term_* a, const Term_* b) { \
    return bv_binary(BVW_##name, a, b, "make_bv_" #name);                    \
  }
ZELK_DEFINE_BV_BINARY(and)
ZELK_DEFINE_BV_BINARY(or)
ZELK_DEFINE_BV_BINARY(xor)
ZELK_DEFINE_BV_BINARY(ult)
ZELK_DEFINE_BV_BINARY(slt)
ZELK_DEFINE_BV_BINARY(ule)
ZELK_DEFINE_BV_BINARY(sle)
ZELK_DEFINE_BV_BINARY(comp)
ZELK_DEFINE_BV_BINARY(add)
ZELK_DEFINE_BV_BINARY(sub)
ZELK_DEFINE_BV_BINARY(mul)
ZELK_DEFINE_BV_BINARY(udiv)
ZELK_DEFINE_BV_BINARY(sdiv)
ZELK_DEFINE_BV_BINARY(urem)
ZELK_DEFINE_BV_BINARY(srem)
ZELK_DEFINE_BV_BINARY(lshl)
ZELK_DEFINE_BV_BINARY(lshr)
ZELK_DEFINE_BV_BINARY(ashr)
#undef ZELK_DEFINE_BV_BINARY

// ---- Amount-and-width families: rotations and extensions ---------------------------------

const Symbol* TermManager::bv_amount_symbol(BVAmountIndex f, unsigned long n, unsigned long w) {
  // Here n is the amount and w the width of the operand, not of the result. The key and the symbol
  // name both keep that order, amount first.
  Index1Family& fam = bv_amount_families[f];
  BVIndex1 key{n, w};
  auto it = fam.by_key.find(key);
  if (it != fam.by_key.end()) {
    return it->second;
  }
  const AmountFamilyInfo& info = amount_families[f];
  const Type* arg = get_bv_type(w);
  // Must come before w + n is formed, so that the sum is used only once it has been accepted. With
  // n = 8 and w = 24 a widening family maps BV 24 to BV 32, while a rotation stays at BV 24.
  if (info.widens) check_bv_width_sum(w, n);
  const Type* result = info.widens ? get_bv_type(w + n) : arg;
  const Type* sort = function_sort({arg, result});
  const Symbol* s = add_interpreted_symbol(compose_indexed(info.text, {n, w}), sort, info.tag);
  fam.by_symbol[s] = key;
  fam.by_key[key] = s;
  return s;
}

// The term maker takes just the amount and reads the width from t. In the recognizer both out
// parameters are optional and independent, and neither is written when s is not of the family.
#define ZELK_DEFINE_BV_AMOUNT(name, tag, text, widens)                                        \
  const Symbol* TermManager::make_bv_##name##_symbol(unsigned long n, unsigned long w) {      \
    return bv_amount_symbol(BVA_##name, n, w);                                                \
  }                                                                                           \
  const Term_* TermManager::make_bv_##name(unsigned long n, const Term_* t) {                 \
    unsigned long w = bv_width_of(t, not_a_bv_unary);                                         \
    return build1(bv_amount_symbol(BVA_##name, n, w), t, "make_bv_" #name);                   \
  }                                                                                           \
  bool TermManager::is_bv_##name(const Symbol* s, unsigned long* n, unsigned long* w) const { \
    BVIndex1 k{};                                                                             \
    if (!decode(bv_amount_families[BVA_##name], s, &k)) {                                     \
      return false;                                                                           \
    }                                                                                         \
    if (n != nullptr) {                                                                       \
      *n = k.amount;                                                                          \
    }                                                                                         \
    if (w != nullptr) {                                                                       \
      *w = k.width;                                                                           \
    }                                                                                         \
    return true;                                                                              \
  }
ZELK_BV_AMOUNT_FAMILIES(ZELK_DEFINE_BV_AMOUNT)
#undef ZELK_DEFINE_BV_AMOUNT

// ---- Concatenation and extraction ------------------------------------------------------

const Symbol* TermManager::make_bv_concat_symbol(unsigned long w1, unsigned long w2) {
  // Runs ahead of the lookup because the key itself contains the sum of the widths.
  check_bv_width_sum(w1, w2);
  // The third field follows from the first two and adds nothing to the identity; it fills the key
  // type shared with extraction. Order matters: widths 8 and 24 give a different symbol from 24
  // and 8, though both produce BV 32.
  BVIndex2 key{w1, w2, w1 + w2};
  auto it = bv_concat_family.by_key.find(key);
  if (it != bv_concat_family.by_key.end()) {
    return it->second;
  }
  const Type* a = get_bv_type(w1);
  const Type* b = get_bv_type(w2);
  const Type* r = get_bv_type(w1 + w2);
  const Type* sort = function_sort({a, b, r});
  const Symbol* s =
      add_interpreted_symbol(compose_indexed("bvconcat", {w1, w2}), sort, SymbolTag::BV_CONCAT);
  bv_concat_family.by_symbol[s] = key;
  bv_concat_family.by_key[key] = s;
  return s;
}

const Term_* TermManager::make_bv_concat(const Term_* a, const Term_* b) {
  // Unlike the other binary operators, the operands may differ in width, so both are measured.
  unsigned long w1 = bv_width_of(a, not_a_bv_binary);
  unsigned long w2 = bv_width_of(b, not_a_bv_binary);
  return make_bin(make_bv_concat_symbol(w1, w2), a, b, "make_bv_concat");
}

bool TermManager::is_bv_concat(const Symbol* s, unsigned long* w1, unsigned long* w2) const {
  BVIndex2 k{};
  if (!decode(bv_concat_family, s, &k)) {
    return false;
  }
  if (w1 != nullptr) {
    *w1 = k.a;
  }
  if (w2 != nullptr) {
    *w2 = k.b;
  }
  return true;
}

const Symbol* TermManager::make_bv_extract_symbol(unsigned long h, unsigned long l,
                                                  unsigned long w) {
  // Expects l <= h < w. The bounds are not tested here; make_bv_extract establishes them before it
  // calls. The result width h - l + 1 relies on this, since the arithmetic is unsigned.
  BVIndex2 key{h, l, w};
  auto it = bv_extract_family.by_key.find(key);
  if (it != bv_extract_family.by_key.end()) {
    return it->second;
  }
  const Type* a = get_bv_type(w);
  // Both ends are included, hence the + 1: bits 7 down to 4 make a result of width 4.
  const Type* r = get_bv_type(h - l + 1);
  const Type* sort = function_sort({a, r});
  const Symbol* s =
      add_interpreted_symbol(compose_indexed("bvextract", {h, l, w}), sort, SymbolTag::BV_EXTRACT);
  bv_extract_family.by_symbol[s] = key;
  bv_extract_family.by_key[key] = s;
  return s;
}

const Term_* TermManager::make_bv_extract(unsigned long h, unsigned long l, const Term_* t) {
  // Testing the order of the bounds first means the width test below need only look at h: once h <
  // w holds, l does too.
  if (h < l) {
    throw error("bv extraction of an empty range: [" + std::to_string(h) + ":" + std::to_string(l) +
                "]");
  }
  unsigned long w = bv_width_of(t, not_a_bv_unary);
  // Bits count from 0, so for width 8 the highest legal h is 7 and 8 is refused.
  if (h >= w) {
    throw error("range too large in bv extraction. arg has width " + std::to_string(w) +
                ", but range is [" + std::to_string(h) + ":" + std::to_string(l) + "]");
  }
  return build1(make_bv_extract_symbol(h, l, w), t, "make_bv_extract");
}

bool TermManager::is_bv_extract(const Symbol* s, unsigned long* h, unsigned long* l,
                                unsigned long* w) const {
  BVIndex2 k{};
  if (!decode(bv_extract_family, s, &k)) {
    return false;
  }
  if (h != nullptr) {
    *h = k.a;
  }
  if (l != nullptr) {
    *l = k.b;
  }
  if (w != nullptr) {
    *w = k.c;
  }
  return true;
}

// ---- Integer conversions -------------------------------------------------------------------

const Symbol* TermManager::int_conv_symbol(IntConvIndex f, unsigned long w) {
  // Same find-or-create scheme as bv_width_symbol, but the type, prefix and tag come from the
  // switch instead of a table, because one side of these conversions is the integer type.
  WidthFamily& fam = int_conv_families[f];
  auto it = fam.by_key.find(w);
  if (it != fam.by_key.end()) {
    return it->second;
  }
  const Type* bv = get_bv_type(w);
  const Type* sort;
  const char* text;
  SymbolTag::tag tag;
  switch (f) {
    case IC_to_bv:
      sort = function_sort({int_type, bv});
      text = "int2bv";
      tag = SymbolTag::INT_TO_BV;
      break;
    case IC_from_sbv:
      sort = function_sort({bv, int_type});
      text = "sbv2int";
      tag = SymbolTag::INT_FROM_SBV;
      break;
    // Handles IC_from_ubv. Being the default, it also ensures that sort, text and tag are set on
    // all paths, so a new conversion needs its own case or it would silently become this one.
    default:
      sort = function_sort({bv, int_type});
      text = "ubv2int";
      tag = SymbolTag::INT_FROM_UBV;
      break;
  }
  const Symbol* s = add_interpreted_symbol(compose_indexed(text, {w}), sort, tag);
  fam.by_symbol[s] = w;
  fam.by_key[w] = s;
  return s;
}

const Symbol* TermManager::make_int_from_ubv_symbol(unsigned long w) {
  return int_conv_symbol(IC_from_ubv, w);
}
const Symbol* TermManager::make_int_from_sbv_symbol(unsigned long w) {
  return int_conv_symbol(IC_from_sbv, w);
}
const Symbol* TermManager::make_int_to_bv_symbol(unsigned long w) {
  return int_conv_symbol(IC_to_bv, w);
}

const Term_* TermManager::make_int_from_ubv(const Term_* t) {
  unsigned long w = bv_width_of(t, not_a_bv_binary);
  return build1(int_conv_symbol(IC_from_ubv, w), t, "make_int_fromubv");
}

const Term_* TermManager::make_int_from_sbv(const Term_* t) {
  unsigned long w = bv_width_of(t, not_a_bv_binary);
  return build1(int_conv_symbol(IC_from_sbv, w), t, "make_int_fromsbv");
}

const Term_* TermManager::make_int_to_bv(unsigned long w, const Term_* t) {
  // An integer term has no width to read, so the caller has to supply the target width.
  return build1(int_conv_symbol(IC_to_bv, w), t, "make_int_to_bv");
}

bool TermManager::is_int_from_ubv(const Symbol* s, unsigned long* w) const {
  uint64_t k = 0;
  if (!decode(int_conv_families[IC_from_ubv], s, &k)) {
    return false;
  }
  if (w != nullptr) {
    *w = k;
  }
  return true;
}

bool TermManager::is_int_from_sbv(const Symbol* s, unsigned long* w) const {
  uint64_t k = 0;
  if (!decode(int_conv_families[IC_from_sbv], s, &k)) {
    return false;
  }
  if (w != nullptr) {
    *w = k;
  }
  return true;
}

bool TermManager::is_int_to_bv(const Symbol* s, unsigned long* w) const {
  uint64_t k = 0;
  if (!decode(int_conv_families[IC_to_bv], s, &k)) {
    return false;
  }
  if (w != nullptr) {
    *w = k;
  }
  return true;
}

// ---- Bit-vector numerals -------------------------------------------------------------------

const Term_* TermManager::make_bv_number(int n, unsigned long w) {
  // Widens to long and defers to the overload below, so a negative n is treated there: refused or
  // reduced, depending on typecheck_enabled.
  return make_bv_number(QNumber(static_cast<long>(n)), w);
}

const Term_* TermManager::make_bv_number(const QNumber& value, unsigned long w) {
  // Fast exact path: a non-negative machine value that fits the width names
  // the same symbol as the text path below, so a hit gives the same term.
  long small = value.is_long() ? value.to_long() : -1;
  // The value -1 stands for "not a long", and real negatives skip the cache as well. The w >= 64
  // test comes first because shifting a 64-bit value by 64 or more is undefined. For w = 4, 15 >>
  // 4 is 0 and may be looked up, while 16 >> 4 is 1 and goes on to the range handling.
  if (small >= 0 && (w >= 64 || (static_cast<uint64_t>(small) >> w) == 0)) {
    auto it = bv_number_terms.find(BVIndex1{static_cast<uint64_t>(small), w});
    if (it != bv_number_terms.end()) {
      return it->second;
    }
  }
  const Type* sort = get_bv_type(w);
  // Applies in both modes: the reduction modulo 2^w further down assumes an integer.
  if (!value.is_integer()) {
    throw error("can't make a bv number from a fractional number: " + value.to_str());
  }
  QNumber v = value;
  // With type checking on, values outside 0 to 2^w - 1 are errors; with it off they are wrapped.
  // Values in range pass through unchanged either way.
  if (typecheck_enabled) {
    if (v.sign() < 0) {
      throw error("can't make a bv number from a negative number: " + v.to_str());
    }
    if (v.bit_length() > w) {
      throw error("the number " + v.to_str() + " doesn't fit in " + std::to_string(w) + " bits");
    }
  } else if (v.sign() < 0 || v.bit_length() > w) {
    // Without the range checks a value is still reduced modulo 2^w, so
    // that every value denotes the one numeral of its residue.
    QNumber modulus = BVNumber::pow2(w);
    QNumber quotient;
    QNumber remainder;
    v.divmod(modulus, quotient, remainder);
    // Lifts a negative remainder into range. For w = 4 the modulus is 16, so -3 ends up as 13 and
    // 20 as 4.
    if (remainder.sign() < 0) {
      remainder += modulus;
    }
    v = remainder;
  }
  // The width is part of the name, so 13 at width 4 is "13_4" and stays distinct from 13 at width
  // 8, "13_8".
  std::string name = v.to_str() + "_" + std::to_string(w);
  const Symbol* s = signature->get_symbol(name.c_str());
  if (s == nullptr) {
    s = signature->add_symbol(name.c_str(), sort);
    // An entry in number_values is what marks a symbol as a numeral. It must be made together with
    // the symbol, or a later call that finds the name would reject it in the last branch below.
    number_values[s] = v;
  } else if (s->get_type() != sort) {
    throw error("a symbol for " + name +
                " already exists, but it has the wrong type: " + s->get_type()->to_str());
  } else if (number_values.find(s) == number_values.end()) {
    // A user symbol named like the numeral never stands for it.
    throw error("a symbol for " + name + " already exists, but it is not a numeral");
  }
  const Term_* t = term_bank->make_term(s, nullptr);
  // Stored under the reduced value, which is non-negative here, so the cast keeps it intact. After
  // -3 was wrapped at width 4, a request for 13 hits the cache, while -3 itself takes the long
  // path again. Values too large for a long are not cached and are found by name through the
  // signature.
  if (v.is_long()) {
    bv_number_terms[BVIndex1{static_cast<uint64_t>(v.to_long()), w}] = t;
  }
  return t;
}

}  // namespace zelk
