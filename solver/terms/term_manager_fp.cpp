// Floating-point sorts, rounding modes and operator families of the term
// manager. Floating-point constants, which need the software floating point,
// are in term_manager_fp_numbers.cpp.

#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

// Builds and recognises the floating-point sorts, operators and conversions that terms use, and
// makes constants from checked bit patterns. A term builder reads the widths from its operand's
// sort, asks the matching family for the symbol with those widths, and applies that symbol to the
// operands. Symbols are made on first request and then reused through two maps per family, one
// from widths to symbol and one back, and the recognisers use the family to recover the widths.
// New symbols get their floating-point sorts from get_fp_type, which checks the widths and records
// the format so that it can be read back from the sort later.
enum class FPShape { CMP, BIN, RBIN, UN, RUN, IS };

struct FormatFamilyInfo {
  const char* text;
  SymbolTag::tag tag;
  // Picks the argument and result sorts in fp_format_symbol; the R shapes take a rounding mode
  // ahead of the floating-point operands, while CMP and IS return a Boolean.
  FPShape shape;
};

// Rows are looked up by FPFormatIndex, so the table and that enumeration must keep the same order;
// a row out of place would give a family the text, tag and sort of another.
const FormatFamilyInfo format_families[] = {
#define ZELK_FP_FORMAT_INFO(name, tag, text, shape) {text, SymbolTag::tag, FPShape::shape},
    ZELK_FP_FORMAT_FAMILIES(ZELK_FP_FORMAT_INFO)
#undef ZELK_FP_FORMAT_INFO
};

// There is no shape field because the sorts of conversions differ too much to share one;
// fp_cast_symbol chooses them by the family index.
struct CastFamilyInfo {
  const char* text;
  SymbolTag::tag tag;
};

// In the order of TermManager::FPCastIndex.
const CastFamilyInfo cast_families[] = {
    {"fpcast_", SymbolTag::FP_CAST},
    {"fptosbv_", SymbolTag::FP_TO_SBV},
    {"fptoubv_", SymbolTag::FP_TO_UBV},
    {"fpfromubv_", SymbolTag::FP_FROM_UBV},
    {"fpfromsbv_", SymbolTag::FP_FROM_SBV},
    {"fpasbv_", SymbolTag::FP_AS_IEEEBV},
    {"fpfromieeebv_", SymbolTag::FP_FROM_IEEEBV},
};

}  // namespace

// Throws unless the whole pattern of e + m + 1 bits fits the bit-vector limit; format (8, 23)
// needs 8 + 23 + 1 = 32 bits. The test does not depend on typecheck_enabled.
void TermManager::check_fp_format(uint64_t e, uint64_t m) {
  // Each width is tested alone first, so the sum is only computed from two bounded values and
  // cannot wrap round to a small number that would pass.
  if (e > kMaxBvWidth || m > kMaxBvWidth || e + m + 1 > kMaxBvWidth) {
    throw error("floating-point format out of range: exponent width " + std::to_string(e) +
                ", significand width " + std::to_string(m) + " (at most " +
                std::to_string(kMaxBvWidth) + " bits in all)");
  }
}

// Returns the compound sort made of the FP base sort and a format sort named by the widths, such
// as "8:23". The format sort carries no widths itself, so they are kept in type_formats for
// is_fp_type to read.
const Type* TermManager::get_fp_type(unsigned long e, unsigned long m) {
  check_fp_format(e, m);
  // The lower bound holds only while type checking is on; with it off, widths of 0 or 1 get
  // through, and later code cannot assume at least 2.
  if (typecheck_enabled && (e < 2 || m < 2)) {
    throw error("too small exponent and/or mantissa width for FP numbers: " + std::to_string(e) +
                ", " + std::to_string(m) + " (min is 2, 2)");
  }
  FPFormat f{e, m};
  const Type* ft;
  auto it = format_types.find(f);
  if (it != format_types.end()) {
    ft = it->second;
  } else {
    ft = type_universe->make_type(std::to_string(e) + ":" + std::to_string(m));
    // The two maps are written together and must stay inverses: format_types finds the sort for a
    // format, type_formats finds the format for a sort.
    format_types[f] = ft;
    type_formats[ft] = f;
  }
  // type_buffer is a shared member used as scratch space, so leftovers from an earlier use have to
  // be cleared before the two components go in, base sort first.
  type_buffer.clear();
  type_buffer.push_back(fp_base_type);
  type_buffer.push_back(ft);
  return type_universe->make_type(type_buffer);
}

bool TermManager::is_fp_type(const Type* t, unsigned long* e, unsigned long* m) const {
  // An id of 0 marks a compound sort, and this test comes first so that the components are only
  // looked at for one. The base sort must be the head of exactly two components.
  if (t->get_id() != 0 || t->get_num_components() != 2 || t->get_components()[0] != fp_base_type) {
    return false;
  }
  if (e == nullptr && m == nullptr) {
    return true;
  }
  // A compound sort headed by FP that was not made by get_fp_type has no
  // recorded format and is not a floating-point sort.
  auto it = type_formats.find(t->get_components()[1]);
  if (it == type_formats.end()) {
    return false;
  }
  // Either pointer may be null when the caller needs only one width. Both are left untouched when
  // the recorded format is missing.
  if (e != nullptr) {
    *e = it->second.e;
  }
  if (m != nullptr) {
    *m = it->second.m;
  }
  return true;
}

// Returns the exponent width and writes the significand width through m. The term builders call it
// first, so an operand of another sort is rejected before any symbol is created for it.
unsigned long TermManager::fp_format_of(const Term_* t, unsigned long* m) const {
  unsigned long e = 0;
  // Passing &e, which is never null, forces is_fp_type to find the recorded format even when m is
  // null; e is therefore set whenever the call succeeds.
  if (!is_fp_type(sort_of(t), &e, m)) {
    throw error("type error. term " + t->to_shallow_str() + " is not a FP");
  }
  return e;
}

// Returns the one symbol of family f for format (e, m), creating it on the first request.
const Symbol* TermManager::fp_format_symbol(FPFormatIndex f, unsigned long e, unsigned long m) {
  FormatFamily& fam = fp_format_families[f];
  FPFormat key{e, m};
  // A hit skips the width checks, since they were passed when the symbol was created; a miss goes
  // through get_fp_type, which throws before anything is added to the family.
  auto it = fam.by_key.find(key);
  if (it != fam.by_key.end()) {
    return it->second;
  }
  const FormatFamilyInfo& info = format_families[f];
  const Type* fp = get_fp_type(e, m);
  const Type* rm = fprounding_type;
  const Type* sort = nullptr;
  switch (info.shape) {
    // In these lists the last entry is the result. For format (8, 23), CMP takes two (8, 23)
    // operands and gives a Boolean, while RBIN takes a rounding mode and two such operands and
    // gives an (8, 23) result.
    case FPShape::CMP: sort = function_sort({fp, fp, bool_type}); break;
    case FPShape::BIN: sort = function_sort({fp, fp, fp}); break;
    case FPShape::RBIN: sort = function_sort({rm, fp, fp, fp}); break;
    case FPShape::UN: sort = function_sort({fp, fp}); break;
    case FPShape::RUN: sort = function_sort({rm, fp, fp}); break;
    case FPShape::IS: sort = function_sort({fp, bool_type}); break;
  }
  const Symbol* s = add_interpreted_symbol(compose_indexed(info.text, {e, m}), sort, info.tag);
  // The family is filled only after the symbol exists, so an exception above leaves no half-made
  // entry. Both directions are needed: by_key for reuse, by_symbol for going back to the widths.
  fam.by_symbol[s] = key;
  fam.by_key[key] = s;
  return s;
}

// Generates a symbol maker and a recogniser per family. The recogniser writes the widths only on
// success, and either pointer may be null when that width is not wanted.
#define ZELK_DEFINE_FP_FORMAT(name, tag, text, shape)                                         \
  const Symbol* TermManager::make_fp_##name##_symbol(unsigned long e, unsigned long m) {      \
    return fp_format_symbol(FPF_##name, e, m);                                                \
  }                                                                                           \
  bool TermManager::is_fp_##name(const Symbol* s, unsigned long* e, unsigned long* m) const { \
    FPFormat k{};                                                                             \
    if (!decode(fp_format_families[FPF_##name], s, &k)) {                                     \
      return false;                                                                           \
    }                                                                                         \
    if (e != nullptr) {                                                                       \
      *e = k.e;                                                                               \
    }                                                                                         \
    if (m != nullptr) {                                                                       \
      *m = k.m;                                                                               \
    }                                                                                         \
    return true;                                                                              \
  }
// A family added to this list gets its row in format_families and both methods at once; its term
// builder still has to be added by hand to one of the groups below, chosen by its shape.
ZELK_FP_FORMAT_FAMILIES(ZELK_DEFINE_FP_FORMAT)
#undef ZELK_DEFINE_FP_FORMAT

#define ZELK_DEFINE_FP_BINARY(name)                                              \
  const Term_* TermManager::make_fp_##name(const Term_* a, const Term_* b) {     \
    unsigned long m = 0;                                                         \
    unsigned long e = fp_format_of(a, &m);                                       \
    return make_bin(fp_format_symbol(FPF_##name, e, m), a, b, "make_fp_" #name); \
  }
ZELK_DEFINE_FP_BINARY(equal)
ZELK_DEFINE_FP_BINARY(lt)
ZELK_DEFINE_FP_BINARY(le)
ZELK_DEFINE_FP_BINARY(min)
ZELK_DEFINE_FP_BINARY(max)
#undef ZELK_DEFINE_FP_BINARY

#define ZELK_DEFINE_FP_ROUNDED_BINARY(name)                                                   \
  const Term_* TermManager::make_fp_##name(const Term_* rm, const Term_* a, const Term_* b) { \
    unsigned long m = 0;                                                                      \
    unsigned long e = fp_format_of(a, &m);                                                    \
    return build3(fp_format_symbol(FPF_##name, e, m), rm, a, b, "make_fp_" #name);            \
  }
ZELK_DEFINE_FP_ROUNDED_BINARY(add)
ZELK_DEFINE_FP_ROUNDED_BINARY(sub)
ZELK_DEFINE_FP_ROUNDED_BINARY(mul)
ZELK_DEFINE_FP_ROUNDED_BINARY(div)
#undef ZELK_DEFINE_FP_ROUNDED_BINARY

#define ZELK_DEFINE_FP_ROUNDED_UNARY(name)                                        \
  const Term_* TermManager::make_fp_##name(const Term_* rm, const Term_* t) {     \
    unsigned long m = 0;                                                          \
    unsigned long e = fp_format_of(t, &m);                                        \
    return make_bin(fp_format_symbol(FPF_##name, e, m), rm, t, "make_fp_" #name); \
  }
ZELK_DEFINE_FP_ROUNDED_UNARY(sqrt)
ZELK_DEFINE_FP_ROUNDED_UNARY(round_to_int)
#undef ZELK_DEFINE_FP_ROUNDED_UNARY

#define ZELK_DEFINE_FP_UNARY(name)                                          \
  const Term_* TermManager::make_fp_##name(const Term_* t) {                \
    unsigned long m = 0;                                                    \
    unsigned long e = fp_format_of(t, &m);                                  \
    return build1(fp_format_symbol(FPF_##name, e, m), t, "make_fp_" #name); \
  }
ZELK_DEFINE_FP_UNARY(neg)
ZELK_DEFINE_FP_UNARY(abs)
ZELK_DEFINE_FP_UNARY(isnan)
ZELK_DEFINE_FP_UNARY(isinf)
ZELK_DEFINE_FP_UNARY(iszero)
ZELK_DEFINE_FP_UNARY(issubnormal)
ZELK_DEFINE_FP_UNARY(isnormal)
ZELK_DEFINE_FP_UNARY(isneg)
ZELK_DEFINE_FP_UNARY(ispos)
#undef ZELK_DEFINE_FP_UNARY

// ---- Conversions, keyed by a pair of formats (a bit-vector side is (0, w)) -----------------

const Symbol* TermManager::fp_cast_symbol(FPCastIndex f, FPFormat src, FPFormat dst) {
  // Keyed by source and target together, because one source format can be converted to many
  // targets. Sides that are bit-vectors hold 0 as exponent width, so only their m part is used
  // below.
  CastFamily& fam = fp_cast_families[f];
  FPFormatCast key{src, dst};
  auto it = fam.by_key.find(key);
  if (it != fam.by_key.end()) {
    return it->second;
  }
  const CastFamilyInfo& info = cast_families[f];
  const Type* rm = fprounding_type;
  const Type* sort = nullptr;
  const char* name = nullptr;
  // Each case must read the widths from the right side of the key and put them in the symbol name
  // in source-then-target order. For signed conversion from (8, 23) to 32 bits the key is {(8,
  // 23), (0, 32)} and the indices are 8, 23, 32.
  switch (f) {
    case FPC_cast:
      sort = function_sort({rm, get_fp_type(src.e, src.m), get_fp_type(dst.e, dst.m)});
      name = compose_indexed(info.text, {src.e, src.m, dst.e, dst.m});
      break;
    case FPC_from_sbv:
    case FPC_from_ubv:
      sort = function_sort({rm, get_bv_type(src.m), get_fp_type(dst.e, dst.m)});
      name = compose_indexed(info.text, {src.m, dst.e, dst.m});
      break;
    case FPC_to_sbv:
    case FPC_to_ubv:
      sort = function_sort({rm, get_fp_type(src.e, src.m), get_bv_type(dst.m)});
      name = compose_indexed(info.text, {src.e, src.m, dst.m});
      break;
    // Takes no rounding mode, unlike the cases above: the target is as wide as the whole pattern,
    // so the bits carry over without a value being rounded.
    case FPC_as_ieeebv:
      sort = function_sort({get_fp_type(src.e, src.m), get_bv_type(dst.m)});
      name = compose_indexed(info.text, {src.e, src.m, dst.m});
      break;
    case FPC_from_ieeebv:
    // Sharing the last case with default ensures that sort and name are set on every path before
    // the symbol is added.
    default:
      sort = function_sort({get_bv_type(src.m), get_fp_type(dst.e, dst.m)});
      name = compose_indexed(info.text, {src.m, dst.e, dst.m});
      break;
  }
  const Symbol* s = add_interpreted_symbol(name, sort, info.tag);
  // As with the format families, both maps are updated together once the symbol has been created,
  // so they remain inverses of each other.
  fam.by_symbol[s] = key;
  fam.by_key[key] = s;
  return s;
}

// This wrapper and the ones below fix where each width goes in the key. The recognisers further
// down read the same positions, so a change here must be matched there.
const Symbol* TermManager::make_fp_cast_symbol(unsigned long e1, unsigned long m1, unsigned long e2,
                                               unsigned long m2) {
  return fp_cast_symbol(FPC_cast, {e1, m1}, {e2, m2});
}
const Symbol* TermManager::make_fp_from_sbv_symbol(unsigned long w, unsigned long e,
                                                   unsigned long m) {
  return fp_cast_symbol(FPC_from_sbv, {0, w}, {e, m});
}
const Symbol* TermManager::make_fp_from_ubv_symbol(unsigned long w, unsigned long e,
                                                   unsigned long m) {
  return fp_cast_symbol(FPC_from_ubv, {0, w}, {e, m});
}
const Symbol* TermManager::make_fp_to_sbv_symbol(unsigned long e, unsigned long m,
                                                 unsigned long w) {
  return fp_cast_symbol(FPC_to_sbv, {e, m}, {0, w});
}
const Symbol* TermManager::make_fp_to_ubv_symbol(unsigned long e, unsigned long m,
                                                 unsigned long w) {
  return fp_cast_symbol(FPC_to_ubv, {e, m}, {0, w});
}
// The bit-vector width is derived rather than passed: sign bit, exponent and fraction give e + m +
// 1, so (5, 10) maps to 16 bits.
const Symbol* TermManager::make_fp_as_ieeebv_symbol(unsigned long e, unsigned long m) {
  return fp_cast_symbol(FPC_as_ieeebv, {e, m}, {0, e + m + 1});
}
const Symbol* TermManager::make_fp_from_ieeebv_symbol(unsigned long e, unsigned long m) {
  return fp_cast_symbol(FPC_from_ieeebv, {0, e + m + 1}, {e, m});
}

// The parameters e and m are the target format; the source format comes from the sort of t.
// Casting an (8, 23) term with e = 11 and m = 52 uses the symbol keyed {(8, 23), (11, 52)}.
const Term_* TermManager::make_fp_cast(unsigned long e, unsigned long m, const Term_* rm,
                                       const Term_* t) {
  unsigned long m1 = 0;
  unsigned long e1 = fp_format_of(t, &m1);
  return make_bin(make_fp_cast_symbol(e1, m1, e, m), rm, t, "make_fp_cast");
}

// The width of the bit-vector is read from the sort of t, while the target format must be given,
// since nothing in the operand determines it.
const Term_* TermManager::make_fp_from_sbv(unsigned long e, unsigned long m, const Term_* rm,
                                           const Term_* t) {
  unsigned long w = 0;
  if (!is_bv_type(sort_of(t), &w)) {
    throw error("type error. term " + t->to_shallow_str() + " is not a BV");
  }
  return make_bin(make_fp_from_sbv_symbol(w, e, m), rm, t, "make_fp_from_sbv");
}

// Differs from make_fp_from_sbv only in the family, which decides whether the operand's bits are
// read as unsigned or signed; the sorts are identical, so a mix-up would not show as a sort error.
const Term_* TermManager::make_fp_from_ubv(unsigned long e, unsigned long m, const Term_* rm,
                                           const Term_* t) {
  unsigned long w = 0;
  if (!is_bv_type(sort_of(t), &w)) {
    throw error("type error. term " + t->to_shallow_str() + " is not a BV");
  }
  return make_bin(make_fp_from_ubv_symbol(w, e, m), rm, t, "make_fp_from_ubv");
}

// Here only the target width w is given and the source format comes from t, the reverse of the
// conversions from bit-vectors.
const Term_* TermManager::make_fp_to_sbv(unsigned long w, const Term_* rm, const Term_* t) {
  unsigned long m = 0;
  unsigned long e = fp_format_of(t, &m);
  return make_bin(make_fp_to_sbv_symbol(e, m, w), rm, t, "make_fp_to_sbv");
}

const Term_* TermManager::make_fp_to_ubv(unsigned long w, const Term_* rm, const Term_* t) {
  unsigned long m = 0;
  unsigned long e = fp_format_of(t, &m);
  return make_bin(make_fp_to_ubv_symbol(e, m, w), rm, t, "make_fp_to_ubv");
}

// Needs no target width from the caller, because the format of t already fixes it.
const Term_* TermManager::make_fp_as_ieeebv(const Term_* t) {
  unsigned long m = 0;
  unsigned long e = fp_format_of(t, &m);
  return build1(make_fp_as_ieeebv_symbol(e, m), t, "make_fp_as_ieeebv");
}

const Term_* TermManager::make_fp_from_ieeebv(unsigned long e, unsigned long m, const Term_* t) {
  // Before e + m + 1 is computed, which may wrap.
  get_fp_type(e, m);
  unsigned long w = 0;
  // The widths must agree exactly, so (8, 23) accepts a 32-bit operand and nothing else. If the
  // sort is not a bit-vector the first test decides, and w is not compared.
  if (!is_bv_type(sort_of(t), &w) || w != e + m + 1) {
    throw error("type error. term " + t->to_shallow_str() + " is not of the correct BV type");
  }
  return build1(make_fp_from_ieeebv_symbol(e, m), t, "make_fp_from_ieeebv");
}

// The constant of format (e, m) with the given bit pattern, which the caller
// has checked: named by the pattern, "_", e, "_", m, and valued by the pattern.
const Term_* TermManager::fp_bits_term(const QNumber& bits, unsigned long e, unsigned long m) {
  // The format is part of the name because the same pattern means different constants in different
  // formats: pattern 0 gives "0_8_23" in one and "0_11_52" in another.
  std::string name = bits.to_str() + "_" + std::to_string(e) + "_" + std::to_string(m);
  const Type* sort = get_fp_type(e, m);
  const Symbol* s = signature->get_symbol(name.c_str());
  if (s == nullptr) {
    s = signature->add_symbol(name.c_str(), sort);
    // This entry is what marks the symbol as a numeral; the last branch below relies on it to tell
    // a constant from an ordinary symbol with the same name.
    number_values[s] = bits;
  } else if (s->get_type() != sort) {
    throw error("a symbol for " + name +
                " already exists, but it has the wrong type: " + s->get_type()->to_str());
  } else if (number_values.find(s) == number_values.end()) {
    // A user symbol named like the constant never stands for it.
    throw error("a symbol for " + name + " already exists, but it is not a numeral");
  }
  // A constant has no arguments, hence the null argument list.
  return term_bank->make_term(s, nullptr);
}

namespace {

// Writes the decoded indices through the non-null out-parameters.
bool write_cast_key(bool found, std::initializer_list<std::pair<unsigned long*, uint64_t>> outs) {
  // The callers build the list before this test, from a key that holds no result when decoding
  // failed, so those values must not reach the out-parameters.
  if (!found) {
    return false;
  }
  for (const auto& o : outs) {
    if (o.first != nullptr) {
      *o.first = o.second;
    }
  }
  return true;
}

}  // namespace

// Reports all four widths, source format before target format, in the order make_fp_cast_symbol
// takes them.
bool TermManager::is_fp_cast(const Symbol* s, unsigned long* e1, unsigned long* m1,
                             unsigned long* e2, unsigned long* m2) const {
  FPFormatCast k{};
  bool found = decode(fp_cast_families[FPC_cast], s, &k);
  return write_cast_key(found,
                        {{e1, k.source.e}, {m1, k.source.m}, {e2, k.target.e}, {m2, k.target.m}});
}

bool TermManager::is_fp_from_sbv(const Symbol* s, unsigned long* w, unsigned long* e,
                                 unsigned long* m) const {
  FPFormatCast k{};
  bool found = decode(fp_cast_families[FPC_from_sbv], s, &k);
  // The bit-vector is the source here, so its width sits in source.m; source.e is just the 0
  // filler and is not reported.
  return write_cast_key(found, {{w, k.source.m}, {e, k.target.e}, {m, k.target.m}});
}

bool TermManager::is_fp_from_ubv(const Symbol* s, unsigned long* w, unsigned long* e,
                                 unsigned long* m) const {
  FPFormatCast k{};
  bool found = decode(fp_cast_families[FPC_from_ubv], s, &k);
  return write_cast_key(found, {{w, k.source.m}, {e, k.target.e}, {m, k.target.m}});
}

bool TermManager::is_fp_to_sbv(const Symbol* s, unsigned long* e, unsigned long* m,
                               unsigned long* w) const {
  FPFormatCast k{};
  bool found = decode(fp_cast_families[FPC_to_sbv], s, &k);
  // The bit-vector is the target here, so w comes from target.m and the format from the source
  // side.
  return write_cast_key(found, {{e, k.source.e}, {m, k.source.m}, {w, k.target.m}});
}

bool TermManager::is_fp_to_ubv(const Symbol* s, unsigned long* e, unsigned long* m,
                               unsigned long* w) const {
  FPFormatCast k{};
  bool found = decode(fp_cast_families[FPC_to_ubv], s, &k);
  return write_cast_key(found, {{e, k.source.e}, {m, k.source.m}, {w, k.target.m}});
}

bool TermManager::is_fp_as_ieeebv(const Symbol* s, unsigned long* e, unsigned long* m) const {
  FPFormatCast k{};
  bool found = decode(fp_cast_families[FPC_as_ieeebv], s, &k);
  // The pattern width is left out because the caller can derive it as e + m + 1.
  return write_cast_key(found, {{e, k.source.e}, {m, k.source.m}});
}

bool TermManager::is_fp_from_ieeebv(const Symbol* s, unsigned long* e, unsigned long* m) const {
  FPFormatCast k{};
  bool found = decode(fp_cast_families[FPC_from_ieeebv], s, &k);
  // The format is the target of this conversion, so both widths are read from there, the opposite
  // side from is_fp_as_ieeebv.
  return write_cast_key(found, {{e, k.target.e}, {m, k.target.m}});
}

}  // namespace zelk
