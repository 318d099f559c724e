#pragma once
// Symbols and the signature of one term manager.
//
// A symbol has an identifier (from 1), a name, a sort and the arity derived
// from the sort: a function sort [->, a1, ..., an, r] gives n, anything else
// 0. The signature owns every symbol and its name storage and finds symbols by
// name; built-in operators are ordinary symbols with reserved names, and the
// term manager records their operator tags (SymbolTag) on the side.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/exception.hpp"
#include "solver/base/handle_tag.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/type_universe.hpp"

namespace zelk {

class Signature;

class Symbol {
 public:
  Symbol(size_t id, const char* name, size_t arity, const Type* type)
      : handle_tag_(HandleKind::kDecl), id_(id), name_(name), arity_(arity), type_(type) {}

  uint64_t get_id() const { return id_; }
  const char* get_name() const { return name_; }
  uint64_t get_arity() const { return arity_; }
  const Type* get_type() const { return type_; }
  const Type* get_output_type() const {
    if (arity_ == 0) {
      return type_;
    }
    return type_->get_components()[type_->get_num_components() - 1];
  }

 private:
  // First: a declaration handle points here.
  HandleTag handle_tag_;
  uint64_t id_;
  const char* name_;
  uint64_t arity_;
  const Type* type_;
};

struct SymbolTag {
  enum tag {
    UNKNOWN = 0,
    TRUE,
    FALSE,
    AND,
    OR,
    NOT,
    IFF,
    PLUS,
    TIMES,
    DIVIDE,
    FLOOR,
    LEQ,
    EQ,
    ITE,
    INT_MOD_CONGR,
    BV_CONCAT,
    BV_EXTRACT,
    BV_NOT,
    BV_AND,
    BV_OR,
    BV_XOR,
    BV_ULT,
    BV_SLT,
    BV_ULE,
    BV_SLE,
    BV_COMP,
    BV_NEG,
    BV_ADD,
    BV_SUB,
    BV_MUL,
    BV_UDIV,
    BV_SDIV,
    BV_UREM,
    BV_SREM,
    BV_LSHL,
    BV_LSHR,
    BV_ASHR,
    BV_ROL,
    BV_ROR,
    BV_ZEXT,
    BV_SEXT,
    ARRAY_READ,
    ARRAY_WRITE,
    ARRAY_CONST,
    FP_EQ,
    FP_LT,
    FP_LE,
    FP_NEG,
    FP_ADD,
    FP_SUB,
    FP_MUL,
    FP_DIV,
    FP_SQRT,
    FP_ABS,
    FP_MIN,
    FP_MAX,
    FP_CAST,
    FP_ROUND_TO_INT,
    FP_FROM_SBV,
    FP_FROM_UBV,
    FP_TO_SBV,
    FP_TO_UBV,
    FP_AS_IEEEBV,
    FP_ISNAN,
    FP_ISINF,
    FP_ISZERO,
    FP_ISSUBNORMAL,
    FP_ISNORMAL,
    FP_ISNEG,
    FP_ISPOS,
    FP_FROM_IEEEBV,
    INT_FROM_UBV,
    INT_FROM_SBV,
    INT_TO_BV,
    PI,
    EXP,
    SIN,
    LOG,
    POW,
    ASIN,
    FORALL,
    EXISTS
  };
  static std::string to_str(tag t);
};

class Signature {
 public:
  class error : public Exception {
   public:
    explicit error(const std::string& msg) : Exception(msg, true) {}
  };

  struct CStr_hash {
    uint64_t operator()(const char* s) const {
      uint64_t h = 0;
      for (; *s; ++s) {
        h = 5 * h + static_cast<uint64_t>(static_cast<int64_t>(static_cast<signed char>(*s)));
      }
      return h;
    }
  };
  struct CStr_eq {
    bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
  };
  using SymbolTable = hsh::HashMap<const char*, Symbol*, CStr_hash, CStr_eq>;

  explicit Signature(TypeUniverse* universe);
  ~Signature();
  Signature(const Signature&) = delete;
  Signature& operator=(const Signature&) = delete;

  const Symbol* get_symbol(const char* name) const;
  // Whether `s` is one of this signature's symbols (not a symbol of another
  // signature with the same name or identifier); constant time.
  bool holds(const Symbol* s) const {
    const uint64_t id = s->get_id();
    return id < by_id_.size() && by_id_[id] == s;
  }
  size_t compute_arity(const Type* type) const;
  const Symbol* add_symbol(const char* name, const Type* type);
  void remove_symbol(const char* name);
  size_t gc(const hsh::HashSet<const Symbol*>& keep);
  size_t gc_removed();

  SymbolTable::const_iterator begin() const { return symbols_.begin(); }
  SymbolTable::const_iterator end() const { return symbols_.end(); }
  size_t size() const { return symbols_.size(); }
  // Grows whenever a name may have become free again (a removal or a
  // collection), so that a caller's knowledge of taken names can expire.
  uint64_t removals() const { return removals_; }
  // Whether a symbol with the output sort `sort` was made after this call
  // named that sort. Stays set: a term made once may be read again.
  void watch_output(const Type* sort) { watched_output_ = sort; }
  bool watched_output_made() const { return watched_output_made_; }

 private:
  void destroy(Symbol* s);

  TypeUniverse* universe_;
  SymbolTable symbols_;
  uint64_t next_id_;
  SymbolTable removed_;
  std::vector<Symbol*> removed_unnamed_;
  uint64_t removals_ = 0;
  const Type* watched_output_ = nullptr;
  bool watched_output_made_ = false;
  // Every symbol not yet destroyed, removed ones included, at its identifier.
  std::vector<const Symbol*> by_id_;
};

}  // namespace zelk
