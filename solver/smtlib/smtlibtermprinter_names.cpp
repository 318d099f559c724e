// Names and literals of the SMT-LIB printers: interpreted operators, indexed
// operators, numerals of every sort in the formats the settings choose, sort
// texts and the quoting of user names.
#include <cstdlib>
#include <cstring>

#include "solver/base/bvnumber.hpp"
#include "solver/base/ieee_float.hpp"
#include "solver/base/qnumber_gmp.hpp"
#include "solver/smtlib/smtlibtermprinter.hpp"
#include "solver/smtlib/smtlibtermparser.hpp"
#include "solver/terms/remainder_by_zero.hpp"

namespace zelk {

namespace {

// Words the v2 reader's scanner takes for keywords of its own: a user name
// spelled like one of them is only read back between bars.
// clang-format off
constexpr const char* kReaderReservedWords[] = {
    "!", "_", "as", "let", "forall", "exists", "set-logic", "declare-sort", "define-sort",
    "declare-fun", "declare-const", "define-fun", "define-const", "push", "pop", "assert",
    "assert-soft", "check-sat", "get-assertions", "get-unsat-core", "get-proof", "set-option",
    "get-info", "set-info", "get-assignment", "get-model", "get-value", "exit", "get-interpolant",
    "check-allsat", "check-sat-assumptions", "check-sat-assuming", "get-unsat-assumptions",
    "reset-assertions", ".internal-parse-terms", "minimize", "maximize", "minmax", "maxmin",
    "load-objective-model", "get-objectives",
};
// clang-format on

bool is_reader_reserved_word(std::string_view name) {
  for (const char* w : kReaderReservedWords) {
    if (name == w) return true;
  }
  return false;
}

// Characters of a v2 symbol written without bars.
struct V2SymbolChars {
  // Indexed by byte value, so 256 entries cover each unsigned char. What the constructor does not
  // set stays false, among it the space, the bar, the backslash and bytes from 128 up.
  bool table[256] = {};
  constexpr V2SymbolChars() {
    for (int c = 'a'; c <= 'z'; ++c) table[c] = true;
    for (int c = 'A'; c <= 'Z'; ++c) table[c] = true;
    for (int c = '0'; c <= '9'; ++c) table[c] = true;
    for (const char* p = "~!@$%^&*_-+=<>.?/"; *p != '\0'; ++p) {
      table[static_cast<unsigned char>(*p)] = true;
    }
  }
};
constexpr V2SymbolChars kV2SymbolChars;

// The parameter is unsigned because a plain char may be signed, and a byte above 127 would then
// index before the table.
bool is_v2_symbol_char(unsigned char c) { return kV2SymbolChars.table[c]; }

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

}  // namespace

// ---- User names ------------------------------------------------------------------------------

bool SmtLibTermPrinter::is_plain_v2(std::string_view name) {
  // Tests the spelling only: `let` passes here although quote_v2 puts it between bars, so a true
  // result alone does not mean the name can be written bare.
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name) {
    if (!is_v2_symbol_char(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

// One pass finds whether the name can stand alone and whether it holds a bar. `x+1` comes back
// unchanged, `a b` becomes `|a b|` and the reserved word `let` becomes `|let|`. With always set,
// plain names get bars too and the empty name becomes `||`.
std::string SmtLibTermPrinter::quote_v2(std::string_view name, bool always) const {
  bool plain = !name.empty() && !(name[0] >= '0' && name[0] <= '9');
  bool bar = false;
  for (char c : name) {
    if (c == '|') bar = true;
    if (!is_v2_symbol_char(static_cast<unsigned char>(c))) plain = false;
  }
  if (name.empty() && !always) return std::string();
  if (plain && !always && !is_reader_reserved_word(name)) return std::string(name);
  if (!name.empty() && name.back() == '\\') {
    // Before the closing bar a backslash would escape it.
    throw error("can't print name `" + std::string(name) +
                "' in SMT-LIB v2 format: it ends with a backslash");
  }
  std::string out;
  out.reserve(name.size() + 2);
  out += '|';
  // A bar inside the name would end the symbol early, so it is escaped: `a|b` becomes `|a\|b|`.
  if (bar) {
    for (char c : name) {
      if (c == '|') out += '\\';
      out += c;
    }
  } else {
    out += name;
  }
  out += '|';
  return out;
}

std::string SmtLibTermPrinter::to_smtlib(const std::string& name) const {
  if (!smtlib_v1) return quote_v2(name, false);
  std::string out;
  out.reserve(name.size() + 1);
  // Version 1 names are rewritten, not quoted. A first character other than a letter or underscore
  // gets an underscore in front, so `1a` becomes `_1a` and the empty name `_`.
  if (name.empty() || !(name[0] == '_' || is_letter(name[0]))) out += '_';
  for (char c : name) {
    if (is_letter(c) || (c >= '0' && c <= '9') || c == '.' || c == '_') {
      out += c;
    } else {
      // Other characters are spelled by their code: `x!1` becomes `x_h33_1`, since `!` has code
      // 33.
      out += "_h";
      out += std::to_string(static_cast<int>(static_cast<signed char>(c)));
      out += '_';
    }
  }
  return out;
}

std::string SmtLibTermPrinter::bound_variable_text(std::string_view base) const {
  // A bound variable is written under its own name unless the reader would
  // take that name for something else: a free symbol of the same name (which
  // the binder would capture), one of the reader's functions or words, or
  // no name at all. A bound name means nothing outside its binder, so any
  // fresh one keeps the formula's meaning.
  auto taken = [this](const std::string& name) {
    return tm->signature->get_symbol(name.c_str()) != nullptr;
  };
  const std::string name(base);
  if (!name.empty() && !taken(name) && !smtlib_v2_builtin_function(name) &&
      !smtlib_v2_predefined_constant(name)) {
    return quote_v2(name, false);
  }
  // The counter makes the name fresh: where `x` is taken, `x!1` is tried, then `x!2`; an empty
  // name starts at `v!1`.
  const std::string stem = name.empty() ? std::string("v") : name;
  for (unsigned long k = 1;; ++k) {
    std::string candidate = stem + "!" + std::to_string(k);
    // The spelling with a quote in front is tested too, because to_smtlib drops a variable's first
    // character and would write such a variable as this same candidate.
    if (!taken(candidate) && !taken("'" + candidate)) return quote_v2(candidate, false);
  }
}

// ---- Numbers -----------------------------------------------------------------------------------

std::string SmtLibTermPrinter::to_smtlib(QNumber& q) const {
  // The sign is written apart from the digits, so a negative number is negated in place and the
  // caller's object changes; numeral_text passes a copy for this reason. -3/4 gives `(- (/ 3 4))`,
  // or `(~ (/ 3 4))` in version 1.
  const bool negative = q.sign() < 0;
  if (negative) q.self_neg();
  std::string out;
  if (negative) out += smtlib_v1 ? "(~ " : "(- ";
  if (q.is_integer()) {
    out += q.to_str();
  } else {
    out += "(/ ";
    out += q.get_num().to_str();
    out += ' ';
    out += q.get_den().to_str();
    out += ')';
  }
  if (negative) out += ')';
  return out;
}

std::string SmtLibTermPrinter::to_smtlib_bin(const QNumber& n, unsigned long width) {
  // Starts from zeros and sets the one bits. Bit i lands at position width + 1 - i, behind the
  // prefix: 5 with width 4 sets positions 5 and 3, giving `#b0101`. Bits from width upwards are
  // dropped, which numeral_text uses to cut fields out of a floating-point value.
  std::string out(width + 2, '0');
  out[0] = '#';
  out[1] = 'b';
  if (n.is_small()) {
    const auto v = static_cast<std::uint64_t>(n.small_num());
    // Shifting a 64-bit value by 64 or more is undefined, so the loop stops there and wider
    // positions keep their zeros.
    for (unsigned long i = 0; i < width && i < 64; ++i) {
      if ((v >> i) & 1u) out[width + 1 - i] = '1';
    }
  } else {
    for (unsigned long i = 0; i < width; ++i) {
      if (BVNumber::test_bit(n, i)) out[width + 1 - i] = '1';
    }
  }
  return out;
}

// Pads to width / 4 digits but does not cut: 10 with width 16 gives `#x000a`. The width must be a
// multiple of 4, which numeral_text checks before the call.
std::string SmtLibTermPrinter::to_smtlib_hex(const QNumber& n, unsigned long width) {
  std::string digits;
  if (n.is_small()) {
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof(buf), static_cast<std::uint64_t>(n.small_num()), 16);
    digits.assign(buf, static_cast<std::size_t>(r.ptr - buf));
  } else {
    // Given a null buffer, GMP allocates the string with its own allocation function, so it must
    // be released through GMP's matching function, with the terminator counted in the size.
    char* text = mpz_get_str(nullptr, 16, n.big()->num);
    digits = text;
    void (*release)(void*, std::size_t) = nullptr;
    mp_get_memory_functions(nullptr, nullptr, &release);
    release(text, std::strlen(text) + 1);
  }
  std::string out = "#x";
  if (digits.size() < width / 4) out.append(width / 4 - digits.size(), '0');
  out += digits;
  return out;
}

std::string SmtLibTermPrinter::numeral_text(const Symbol* s, const QNumber& value) {
  const Type* sort = s->get_output_type();
  unsigned long w = 0;
  if (tm->is_bv_type(sort, &w)) {
    if (smtlib_v1) return "bv" + value.to_str() + "[" + std::to_string(w) + "]";
    // Without settings the binary form is used. Format 2 falls back to binary when the width is
    // not a multiple of 4, as one hexadecimal digit covers four bits. Formats other than 1 and 2
    // give the decimal form, such as `(_ bv10 8)`.
    const int format = settings == nullptr ? 1 : settings->bv_number_format;
    if (format == 1) return to_smtlib_bin(value, w);
    if (format == 2) return w % 4 == 0 ? to_smtlib_hex(value, w) : to_smtlib_bin(value, w);
    return "(_ bv" + value.to_str() + " " + std::to_string(w) + ")";
  }
  unsigned long e = 0;
  unsigned long m = 0;
  if (tm->is_fp_type(sort, &e, &m)) {
    if (smtlib_v1) raise_interpreted(s);
    // SMT-LIB counts the hidden bit in the significand width and m does not: e = 8 and m = 23 are
    // written `8 24`.
    const std::string widths = std::to_string(e) + " " + std::to_string(m + 1);
    IEEEFloat f = IEEEFloat::from_bits(value, IEEEFloat::format(e, m));
    if (f.is_inf()) return (f.get_sign() ? "(_ -oo " : "(_ +oo ") + widths + ")";
    if (f.is_nan()) return "(_ NaN " + widths + ")";
    const int format = settings == nullptr ? 1 : settings->fp_number_format;
    if (format == 2) {
      const bool negative = f.get_sign();
      // (- 0) would read as +0.
      if (negative && f.is_zero()) return "(_ -zero " + widths + ")";
      // The sign is already saved in negative and is written around the number, so the digits are
      // taken from the absolute value.
      f.set_sign(false);
      std::string out = "((_ to_fp " + widths + ") RNE ";
      if (negative) out += "(- ";
      out += f.to_float_str();
      if (negative) out += ')';
      out += ')';
      return out;
    }
    if (format == 0) {
      return "((_ to_fp " + widths + ") (_ bv" + value.to_str() + " " + std::to_string(e + m + 1) +
             "))";
    }
    QNumber exponent;
    // The shift leaves sign and exponent, and to_smtlib_bin then drops the sign by its width. With
    // e = 3 and m = 4, the value 180 (binary 10110100) shifts to 1011, giving `(fp #b1 #b011
    // #b0100)`.
    BVNumber::bit_right_shift(value, m, &exponent);
    std::string out = BVNumber::test_bit(value, e + m) ? "(fp #b1 " : "(fp #b0 ";
    out += to_smtlib_bin(exponent, e);
    out += ' ';
    out += to_smtlib_bin(value, m);
    out += ')';
    return out;
  }
  QNumber copy(value);
  return to_smtlib(copy);
}

// ---- Symbols ---------------------------------------------------------------------------------

void SmtLibTermPrinter::raise_interpreted(const Symbol* s) const {
  // Throws in every case; indexed_text depends on this, as it ends with this call and has no value
  // to return after it.
  throw error(std::string("can't print interpreted symbol ") + s->get_name() +
              " in SMT-LIB format");
}

std::string SmtLibTermPrinter::indexed_text(const Symbol* s, SymbolTag::tag tag) {
  const bool v1 = smtlib_v1;
  unsigned long a = 0, b = 0, c = 0, d = 0;
  auto idx1 = [v1](const char* name, unsigned long k) {
    return v1 ? std::string(name) + "[" + std::to_string(k) + "]"
              : std::string("(_ ") + name + " " + std::to_string(k) + ")";
  };
  auto to_fp = [](const char* name, unsigned long e, unsigned long m) {
    return std::string("(_ ") + name + " " + std::to_string(e) + " " + std::to_string(m + 1) + ")";
  };
  // Each case asks the term manager for the symbol's indices. If it declines, or the case has no
  // version 1 spelling, the break leads to the error at the end. Only the operator is built here,
  // without arguments.
  switch (tag) {
    case SymbolTag::INT_MOD_CONGR: {
      QNumber modulus;
      if (!tm->is_int_modular_congruence(s, &modulus)) break;
      return v1 ? "divisible[" + modulus.to_str() + "]" : "(_ divisible " + modulus.to_str() + ")";
    }
    case SymbolTag::BV_EXTRACT:
      if (!tm->is_bv_extract(s, &a, &b, &c)) break;
      return v1 ? "extract[" + std::to_string(a) + ":" + std::to_string(b) + "]"
                : "(_ extract " + std::to_string(a) + " " + std::to_string(b) + ")";
    case SymbolTag::BV_ROL:
      if (!tm->is_bv_rotate_left(s, &a, &b)) break;
      return idx1("rotate_left", a);
    case SymbolTag::BV_ROR:
      if (!tm->is_bv_rotate_right(s, &a, &b)) break;
      return idx1("rotate_right", a);
    case SymbolTag::BV_ZEXT:
      if (!tm->is_bv_zero_extend(s, &a, &b)) break;
      return idx1("zero_extend", a);
    case SymbolTag::BV_SEXT:
      if (!tm->is_bv_sign_extend(s, &a, &b)) break;
      return idx1("sign_extend", a);
    case SymbolTag::ARRAY_CONST: {
      const Type* index = nullptr;
      const Type* element = nullptr;
      if (!tm->is_array_const(s, &index, &element)) break;
      // Version 2 names the whole array sort, because the element value alone does not fix the
      // index sort. Version 1 is limited to integer arrays and bit-vector ones, such as
      // `const[32:8]`.
      if (!v1) return "(as const " + to_smtlib(s->get_output_type()) + ")";
      if (index == tm->int_type && element == tm->int_type) return "const";
      if (tm->is_bv_type(index, &a) && tm->is_bv_type(element, &b)) {
        return "const[" + std::to_string(a) + ":" + std::to_string(b) + "]";
      }
      break;
    }
    case SymbolTag::FP_CAST:
      if (v1 || !tm->is_fp_cast(s, &a, &b, &c, &d)) break;
      return to_fp("to_fp", c, d);
    case SymbolTag::FP_FROM_SBV:
      if (v1 || !tm->is_fp_from_sbv(s, &a, &b, &c)) break;
      return to_fp("to_fp", b, c);
    case SymbolTag::FP_FROM_UBV:
      if (v1 || !tm->is_fp_from_ubv(s, &a, &b, &c)) break;
      return to_fp("to_fp_unsigned", b, c);
    case SymbolTag::FP_TO_SBV:
      if (v1 || !tm->is_fp_to_sbv(s, &a, &b, &c)) break;
      return "(_ fp.to_sbv " + std::to_string(c) + ")";
    case SymbolTag::FP_TO_UBV:
      if (v1 || !tm->is_fp_to_ubv(s, &a, &b, &c)) break;
      return "(_ fp.to_ubv " + std::to_string(c) + ")";
    case SymbolTag::FP_FROM_IEEEBV:
      if (v1 || !tm->is_fp_from_ieeebv(s, &a, &b)) break;
      return to_fp("to_fp", a, b);
    case SymbolTag::INT_TO_BV:
      if (v1 || !tm->is_int_to_bv(s, &a)) break;
      return "(_ to_bv " + std::to_string(a) + ")";
    default: break;
  }
  raise_interpreted(s);
}

std::string SmtLibTermPrinter::to_smtlib(const Symbol* s) {
  // The cache is asked first, so a name set through name_symbol wins over the rules below.
  auto cached = symbol_names.find(s);
  if (cached != symbol_names.end()) return cached->second;
  std::string text;
  if (tm->is_equality(s, nullptr)) {
    text = "=";
  } else if (tm->is_term_ite(s, nullptr)) {
    text = "ite";
  } else if (tm->is_variable(s)) {
    if (smtlib_v1) return s->get_name() + 1;
    text = bound_variable_text(s->get_name() + 1);
  } else if (tm->is_interpreted(s)) {
    const SymbolTag::tag tag = tm->get_tag(s);
    if (tag_names[tag] != nullptr) return tag_names[tag];
    QNumber value;
    text = tm->is_number(s, &value) ? numeral_text(s, value) : indexed_text(s, tag);
  } else if (s->get_name()[0] == '@') {
    // These names are written with their sort, so that equal names of different sorts stay apart:
    // in version 2, `@a` of a simple sort U gives `(as @a |U|)`.
    return "(as " + to_smtlib(std::string(s->get_name())) + " " + to_smtlib(s->get_output_type()) +
           ")";
  } else {
    return to_smtlib(std::string(s->get_name()));
  }
  symbol_names.insert({s, text});
  return text;
}

void SmtLibTermPrinter::name_symbol(const Symbol* s, const std::string& name) {
  // Replaces a cached name, if there is one. The SymbolInfo entry holds its own copy of the text,
  // so it must go too, or symbol_text would keep writing the old name.
  symbol_names[s] = to_smtlib(name);
  symbol_infos_.erase(s);
}

const SmtLibTermPrinter::SymbolInfo& SmtLibTermPrinter::symbol_info(const Symbol* s) {
  auto it = symbol_infos_.find(s);
  if (it != symbol_infos_.end()) return it->second;
  SymbolInfo info;
  info.text = to_smtlib(s);
  info.fixed = s->get_name()[0] != '@' || tm->is_interpreted(s);
  info.kind = 0;
  // The kind tells render_atom what to write beyond name and arguments: 1 adds a variable list, 2
  // wraps the arguments in a difference, as in `((_ divisible 4) (- x y))`, and 3 appends the
  // operand 0.
  if (s->get_arity() == 2 && tm->is_quantifier(s, nullptr)) {
    info.kind = 1;
  } else if (tm->get_tag(s) == SymbolTag::INT_MOD_CONGR) {
    info.kind = 2;
  } else if (!smtlib_v1 && is_remainder_by_zero(s)) {
    // Written as what it stands for, (mod x 0): the reader takes that back
    // to this function, and no declaration of it is needed.
    info.kind = 3;
    info.text = "mod";
  }
  info.real_params = false;
  // A summary over the parameters: render_atom asks real_parameter about a single argument only
  // when this flag is set.
  for (std::size_t i = 0; i < s->get_arity(); ++i) {
    if (real_parameter(s, i)) info.real_params = true;
  }
  return symbol_infos_.insert({s, std::move(info)}).first->second;
}

std::string_view SmtLibTermPrinter::symbol_text(const Symbol* s) {
  // A text that is not fixed is built anew in scratch_name_, so the returned view lasts only until
  // the next such call and must be written out before it.
  const SymbolInfo& info = symbol_info(s);
  if (info.fixed) return info.text;
  scratch_name_ = to_smtlib(s);
  return scratch_name_;
}

// ---- Sorts ------------------------------------------------------------------------------------

const std::string& SmtLibTermPrinter::sort_text(const Type* t) {
  // Returns a reference into the cache. On a miss, to_smtlib either inserts an entry or throws, so
  // the second lookup finds one.
  auto it = sort_names.find(t);
  if (it != sort_names.end()) return it->second;
  to_smtlib(t);  // computes and keeps the text
  return sort_names.find(t)->second;
}

std::string SmtLibTermPrinter::to_smtlib(const Type* t) {
  auto cached = sort_names.find(t);
  if (cached != sort_names.end()) return cached->second;
  std::string text;
  unsigned long w = 0;
  unsigned long e = 0;
  unsigned long m = 0;
  const Type* index = nullptr;
  const Type* element = nullptr;
  if (smtlib_v1) {
    std::vector<const Type*> params;
    const Type* result = nullptr;
    if (t == tm->bool_type) {
      throw error("SMT-LIB v1 format doesn't have an explicit Bool type");
    } else if (tm->is_function_type(t, &params, &result)) {
      // Parameter sorts come first, each followed by a space. A Bool result is left out, which is
      // how version 1 tells a predicate from a function; a Bool parameter throws in the recursive
      // call.
      for (const Type* p : params) {
        text += to_smtlib(p);
        text += ' ';
      }
      if (result != tm->bool_type) text += to_smtlib(result);
    } else if (tm->is_array_type(t, &index, &element)) {
      if (index == tm->int_type && element == tm->int_type) {
        text = "Array";
      } else {
        if (!tm->is_bv_type(index, &w)) {
          throw error("unsupported index type for Array: " + index->to_str());
        }
        if (!tm->is_bv_type(element, &e)) {
          throw error("unsupported element type for Array: " + element->to_str());
        }
        text = "Array[" + std::to_string(w) + ":" + std::to_string(e) + "]";
      }
    } else if (tm->is_bv_type(t, &w)) {
      text = "BitVec[" + std::to_string(w) + "]";
    } else if (t == tm->fprounding_type || tm->is_fp_type(t, nullptr, nullptr)) {
      throw error("type " + t->to_str() + " unsupported in SMT-LIB v1");
    }
  } else if (tm->is_array_type(t, &index, &element)) {
    text = "(Array " + to_smtlib(index) + " " + to_smtlib(element) + ")";
  } else if (tm->is_bv_type(t, &w)) {
    text = "(_ BitVec " + std::to_string(w) + ")";
  } else if (tm->is_fp_type(t, &e, &m)) {
    text = "(_ FloatingPoint " + std::to_string(e) + " " + std::to_string(m + 1) + ")";
  } else if (t->is_simple()) {
    // Bars are forced here, so even a plain sort name such as U is written `|U|`.
    text = quote_v2(t->get_name(), true);
  }
  sort_names.insert({t, text});
  return text;
}

}  // namespace zelk
