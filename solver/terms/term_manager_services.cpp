// Substitution, copying between term managers and free variables.

#include "solver/terms/term_manager.hpp"
#include "solver/terms/remainder_by_zero.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk {

using TermMap = hsh::HashMap<const Term_*, const Term_*>;

namespace {

// Restores the manager's type-check switch on every exit of a walk.
struct TypecheckRestore {
  bool& flag;
  bool saved;
  ~TypecheckRestore() { flag = saved; }
};

// Rebuilds a term bottom-up, with map_ serving both as the substitution and as the memo of
// finished results. A replacement is not itself substituted into: with a mapped to b and b mapped
// to c, f(a) becomes f(b), not f(c).
class SubstituteCallback final : public TermVisitorCallback {
 public:
  SubstituteCallback(TermManager& tm, TermMap& map) : tm_(tm), map_(map) {}

  int visit(const Term_* t, bool preorder) override {
    bool is_key = map_.find(t) != map_.end();
    // Code 1 keeps the walk out of a key's children; the post-visit that still follows finds the
    // key and leaves its entry alone.
    if (preorder) {
      return is_key ? 1 : 2;
    }
    if (is_key) {
      return 2;
    }
    size_t n = t->get_arity();
    args_.clear();
    for (size_t i = 0; i < n; ++i) {
      // Children are finished before their parent's post-visit, so find must succeed. That holds
      // only while the visitor's marks show no finished term that map_ lacks.
      args_.push_back(map_.find(t->get_child(i))->second);
    }
    const Term_* r = tm_.make_term(t->get_symbol(), args_);
    map_[t] = r;
    return 2;
  }

 private:
  TermManager& tm_;
  TermMap& map_;
  std::vector<const Term_*> args_;
};

}  // namespace

// Entries present in map on entry act as replacements, and the walk adds one for each subterm it
// rebuilds. Passing the same map again therefore reuses those results, which is right only under
// the same substitution. The marks in bits must be clear on entry; the walk clears the ones it
// sets.
const Term_* TermManager::substitute(const Term_* t, TermMap& map, std::vector<bool>& bits,
                                     bool check_types) {
  if (check_types) {
    for (const auto& entry : map) {
      if (!type_universe->is_subtype(sort_of(entry.second), sort_of(entry.first))) {
        throw error("substitution between terms of incompatible types");
      }
    }
  }
  // The first initialiser binds the switch itself and the second saves its current value, so this
  // has to come before the assignment below.
  TypecheckRestore restore{typecheck_enabled, typecheck_enabled};
  typecheck_enabled = check_types;
  SubstituteCallback cb(*this, map);
  TermVisitor<SubstituteCallback> visitor(cb, true, &bits);
  visitor.visit(t, true);
  // The root has an entry by now, either as a key from the start or through its own post-visit.
  return map[t];
}

// The pairs are checked here under the manager's current switch, and the rebuild then runs with
// type checks off. A term repeated in from takes its last replacement. A throw part way through
// leaves the earlier pairs in map.
const Term_* TermManager::substitute(const Term_* t, const std::vector<const Term_*>& from,
                                     const std::vector<const Term_*>& to, TermMap& map,
                                     std::vector<bool>& bits) {
  if (from.size() != to.size()) {
    throw error("Incompatible arguments to substitute");
  }
  for (size_t i = 0; i < from.size(); ++i) {
    if (typecheck_enabled && !type_universe->is_subtype(sort_of(to[i]), sort_of(from[i]))) {
      throw error("substitution between terms of incompatible types");
    }
    map[from[i]] = to[i];
  }
  return substitute(t, map, bits, false);
}

const Term_* TermManager::substitute(const Term_* t, const std::vector<const Term_*>& from,
                                     const std::vector<const Term_*>& to) {
  TermMap map;
  // The empty map needs marks that start clear. The walk clears visit_bits again on every exit, so
  // the next walk can share them.
  return substitute(t, from, to, map, visit_bits);
}

// ---- Copying between managers ------------------------------------------------------------

class TermCopyCallback final : public TermVisitorCallback {
 public:
  TermCopyCallback(TermManager* dst, const TermManager* src, const TermMap& subst)
      : dst_manager(dst),
        dst_types(dst->type_universe),
        src_manager(src),
        src_types(src->type_universe),
        subst(subst) {
    // These fixed types are paired up front, so copy_type answers them from the map and its
    // recursion through composite types can end at them.
    type_map[src->bool_type] = dst->bool_type;
    type_map[src->real_type] = dst->real_type;
    type_map[src->int_type] = dst->int_type;
    type_map[src->fprounding_type] = dst->fprounding_type;
    type_map[src_types->get_application_type()] = dst_types->get_application_type();
  }

  int visit(const Term_* s, bool preorder) override {
    auto it = subst.find(s);
    if (preorder) {
      if (it != subst.end()) {
        // Recorded in the pre-visit because the post-visit returns early for a substituted term,
        // while its parents still read copies. The replacement is used as it stands, so it must
        // already be a destination term.
        copies[s] = it->second;
        return 1;
      }
      return 2;
    }
    if (it != subst.end()) {
      return 2;
    }
    const Symbol* sym = copy_symbol(s->get_symbol());
    size_t n = s->get_arity();
    args.clear();
    args.reserve(n);
    for (size_t i = 0; i < n; ++i) {
      // The children were finished first by this same callback, so their copies exist. Marks left
      // over from another walk would break that.
      args.push_back(copies[s->get_child(i)]);
    }
    copies[s] = dst_manager->make_term(sym, args);
    return 2;
  }

  const Symbol* copy_symbol(const Symbol* s);
  const Type* copy_type(const Type* t);

  TermManager* dst_manager;
  TypeUniverse* dst_types;
  const TermManager* src_manager;
  const TypeUniverse* src_types;
  // Held by reference, so the map must outlive the callback. Its keys are source terms and its
  // values destination terms.
  const TermMap& subst;
  TermMap copies;
  hsh::HashMap<const Type*, const Type*> type_map;
  hsh::HashMap<const Symbol*, const Symbol*> symbol_map;
  std::vector<const Term_*> args;
};

// Finds the destination's counterpart of a source type, recursing through components and
// remembering each result. Bit-vector, array and floating-point types are recognised before the
// general branches so that they go through the destination's own functions for them. Another type
// with a nonzero id is requested by name.
const Type* TermCopyCallback::copy_type(const Type* ty) {
  auto it = type_map.find(ty);
  if (it != type_map.end()) {
    return it->second;
  }
  const Type* r;
  unsigned long w = 0;
  unsigned long e = 0;
  unsigned long m = 0;
  if (src_manager->is_bv_type(ty, &w)) {
    r = dst_manager->get_bv_type(w);
  } else if (ty->get_id() == 0 && ty->get_num_components() == 3 &&
             ty->get_components()[0] == src_manager->array_base_type) {
    // The components are the array base, the index and the element: for an array from Int to Bool,
    // component 1 is Int and component 2 is Bool. The element is copied first, as in the array
    // case of copy_symbol.
    const Type* element = copy_type(ty->get_components()[2]);
    const Type* index = copy_type(ty->get_components()[1]);
    r = dst_manager->get_array_type(index, element);
  } else if (src_manager->is_fp_type(ty, &e, &m)) {
    r = dst_manager->get_fp_type(e, m);
  } else if (ty->get_id() != 0) {
    r = dst_manager->get_simple_type(ty->get_name(), false);
  } else {
    // A type with id 0 is known by its component list alone, so copying the components in order is
    // enough to rebuild it.
    std::vector<const Type*> comps;
    for (const Type* c : ty->get_components()) {
      comps.push_back(copy_type(c));
    }
    r = dst_types->make_type(comps);
  }
  type_map[ty] = r;
  return r;
}

// Looks the name up in the destination first. A hit is kept when its type agrees or when the
// symbol is interpreted; a miss is rebuilt from the symbol's tag and parameters.
const Symbol* TermCopyCallback::copy_symbol(const Symbol* s) {
  auto it = symbol_map.find(s);
  if (it != symbol_map.end()) {
    return it->second;
  }
  const Symbol* r = dst_manager->signature->get_symbol(s->get_name());
  // Only a hit needs the whole type, for the comparison below; on a miss each case copies just the
  // sorts it uses.
  const Type* type = r != nullptr ? copy_type(s->get_type()) : nullptr;
  // Types are compared by address, which relies on copy_type returning the destination's own type
  // objects. If the source has a name at Bool and the destination at Int, a variable gets a fresh
  // copy, while an uninterpreted symbol throws. The + 1 below drops the leading quote from the
  // variable's name.
  if (r != nullptr && src_manager->is_variable(s) && r->get_type() != type) {
    // The name is taken by a variable of another sort: the copy binds a
    // fresh variable instead.
    r = dst_manager->make_named_variable(s->get_name() + 1, type)->get_symbol();
  } else if (r != nullptr && !src_manager->is_interpreted(s) && r->get_type() != type) {
    // The copy would silently stand for the destination's own symbol of
    // that name, which means something of another sort.
    throw TermManager::error("can't copy symbol `" + std::string(s->get_name()) + "' of sort " +
                             s->get_type()->to_str() + ": the destination declares it with sort " +
                             r->get_type()->to_str());
  }
  if (r == nullptr) {
    const TermManager& src = *src_manager;
    TermManager& dst = *dst_manager;
    unsigned long a = 0;
    unsigned long b = 0;
    unsigned long c = 0;
    unsigned long d = 0;
    const Type* t1 = nullptr;
    const Type* t2 = nullptr;
    QNumber q;
    // The tag settles the kind of symbol. A parametrised case then uses the matching is_ test only
    // to fill a, b, c, d, t1, t2 or q, and ignores its result.
    SymbolTag::tag tag = src.get_tag(s);
    switch (tag) {
      case SymbolTag::EQ:
        // Component 1 of the equality's type is the operand sort, the only parameter the symbol
        // has.
        r = dst.make_equality_symbol(copy_type(s->get_type()->get_components()[1]));
        break;
      case SymbolTag::ITE:
        src.is_term_ite(s, &t1);
        r = dst.make_term_ite_symbol(copy_type(t1));
        break;
      case SymbolTag::INT_MOD_CONGR:
        src.is_int_modular_congruence(s, &q);
        r = dst.make_int_modular_congruence_symbol(q);
        break;
      case SymbolTag::BV_CONCAT:
        src.is_bv_concat(s, &a, &b);
        r = dst.make_bv_concat_symbol(a, b);
        break;
      case SymbolTag::BV_EXTRACT:
        src.is_bv_extract(s, &a, &b, &c);
        r = dst.make_bv_extract_symbol(a, b, c);
        break;
// Each family entry expands to one case: an entry x with tag X reads its width with is_bv_x and
// builds with make_bv_x_symbol. The amount families below do the same with a second parameter. A
// new entry thus needs both functions under that naming scheme.
#define ZELK_COPY_BV_WIDTH(name, tagname, text, arity, result) \
  case SymbolTag::tagname:                                     \
    src.is_bv_##name(s, &a);                                   \
    r = dst.make_bv_##name##_symbol(a);                        \
    break;
        ZELK_BV_WIDTH_FAMILIES(ZELK_COPY_BV_WIDTH)
#undef ZELK_COPY_BV_WIDTH
#define ZELK_COPY_BV_AMOUNT(name, tagname, text, widens) \
  case SymbolTag::tagname:                               \
    src.is_bv_##name(s, &a, &b);                         \
    r = dst.make_bv_##name##_symbol(a, b);               \
    break;
        ZELK_BV_AMOUNT_FAMILIES(ZELK_COPY_BV_AMOUNT)
#undef ZELK_COPY_BV_AMOUNT
      case SymbolTag::ARRAY_READ:
      case SymbolTag::ARRAY_WRITE:
      case SymbolTag::ARRAY_CONST: {
        if (tag == SymbolTag::ARRAY_CONST) {
          src.is_array_const(s, &t1, &t2);
        } else {
          // The tag is read or write here. For a write symbol the first test fails and the second
          // one fills in the sorts.
          src.is_array_read(s, &t1, &t2) || src.is_array_write(s, &t1, &t2);
        }
        const Type* element = copy_type(t2);
        const Type* index = copy_type(t1);
        if (tag == SymbolTag::ARRAY_READ) {
          r = dst.make_array_read_symbol(index, element);
        } else if (tag == SymbolTag::ARRAY_WRITE) {
          r = dst.make_array_write_symbol(index, element);
        } else {
          r = dst.make_array_const_symbol(index, element);
        }
        break;
      }
// The same scheme as the bit-vector macros, with the two numbers of a floating-point format as
// parameters.
#define ZELK_COPY_FP_FORMAT(name, tagname, text, shape) \
  case SymbolTag::tagname:                              \
    src.is_fp_##name(s, &a, &b);                        \
    r = dst.make_fp_##name##_symbol(a, b);              \
    break;
        ZELK_FP_FORMAT_FAMILIES(ZELK_COPY_FP_FORMAT)
#undef ZELK_COPY_FP_FORMAT
      case SymbolTag::FP_AS_IEEEBV:
        src.is_fp_as_ieeebv(s, &a, &b);
        r = dst.make_fp_as_ieeebv_symbol(a, b);
        break;
      case SymbolTag::FP_FROM_IEEEBV:
        src.is_fp_from_ieeebv(s, &a, &b);
        r = dst.make_fp_from_ieeebv_symbol(a, b);
        break;
      case SymbolTag::FP_CAST:
        // A cast has two formats and so four numbers; they must be passed on in the order in which
        // they were read.
        src.is_fp_cast(s, &a, &b, &c, &d);
        r = dst.make_fp_cast_symbol(a, b, c, d);
        break;
      case SymbolTag::FP_FROM_SBV:
        src.is_fp_from_sbv(s, &a, &b, &c);
        r = dst.make_fp_from_sbv_symbol(a, b, c);
        break;
      case SymbolTag::FP_FROM_UBV:
        src.is_fp_from_ubv(s, &a, &b, &c);
        r = dst.make_fp_from_ubv_symbol(a, b, c);
        break;
      case SymbolTag::FP_TO_SBV:
        src.is_fp_to_sbv(s, &a, &b, &c);
        r = dst.make_fp_to_sbv_symbol(a, b, c);
        break;
      case SymbolTag::FP_TO_UBV:
        src.is_fp_to_ubv(s, &a, &b, &c);
        r = dst.make_fp_to_ubv_symbol(a, b, c);
        break;
      case SymbolTag::INT_FROM_UBV:
        src.is_int_from_ubv(s, &a);
        r = dst.make_int_from_ubv_symbol(a);
        break;
      case SymbolTag::INT_FROM_SBV:
        src.is_int_from_sbv(s, &a);
        r = dst.make_int_from_sbv_symbol(a);
        break;
      case SymbolTag::INT_TO_BV:
        src.is_int_to_bv(s, &a);
        r = dst.make_int_to_bv_symbol(a);
        break;
      case SymbolTag::FORALL:
      case SymbolTag::EXISTS: {
        src.is_quantifier(s, &t1);
        const Type* bound = copy_type(t1);
        r = tag == SymbolTag::FORALL ? dst.make_forall_symbol(bound)
                                     : dst.make_exists_symbol(bound);
        break;
      }
      default:
        // The value alone does not fix a numeral, so the output sort chooses the maker: 5 at
        // bit-vector width 8 sets a to 8 and becomes make_bv_number(5, 8). A floating-point
        // numeral is passed as its bits with both format numbers.
        if (src.is_number(s, &q)) {
          const Type* out = s->get_output_type();
          if (src.is_bv_type(out, &a)) {
            r = dst.make_bv_number(q, a)->get_symbol();
          } else if (src.is_fp_type(out, &a, &b)) {
            r = dst.make_fp_bits_number(q, a, b)->get_symbol();
          } else {
            r = dst.make_number(q)->get_symbol();
          }
        } else if (is_remainder_by_zero(s)) {
          // Taken from the destination by its own function; without this test the symbol would
          // fall through to the plain declaration below.
          r = remainder_by_zero_symbol(&dst);
        } else if (src.is_variable(s)) {
          // A bound variable keeps its name, whose quote no declaration
          // may take, so that its copy is found again by name.
          r = dst.signature->add_symbol(s->get_name(), copy_type(s->get_type()));
        } else {
          r = dst.make_symbol(s->get_name(), copy_type(s->get_type()));
        }
        break;
    }
  }
  // Hits are remembered as well as new symbols. This matters for a variable that was replaced by a
  // fresh one: its later occurrences must map to that same variable, or the quantifier and its
  // body would no longer agree.
  symbol_map[s] = r;
  return r;
}

const Term_* TermManager::copy_term_with_subst(const TermManager& source, const Term_* t,
                                               const TermMap& subst) {
  TermCopyCallback cb(this, &source, subst);
  TermVisitor<TermCopyCallback> visitor(cb, true);
  // The marks belong to this visitor and go away with it, so there is no need to clear them.
  visitor.visit(t, false);
  return cb.copies[t];
}

const Term_* TermManager::copy_term(const TermManager& source, const Term_* t) {
  TermMap empty;
  return copy_term_with_subst(source, t, empty);
}

void TermManager::copy_terms(const TermManager& source, const std::vector<const Term_*>& terms,
                             std::vector<const Term_*>& out, bool use_shared_cache) {
  // The callback keeps a reference to this map, so it has to be a local that outlives the
  // callback.
  TermMap empty;
  TermCopyCallback cb(this, &source, empty);
  TermVisitor<TermCopyCallback> visitor(cb, true, use_shared_cache ? &visit_bits : nullptr);
  for (const Term_* t : terms) {
    // Clearing after each term leaves shared marks fit for the next user. A subterm common to two
    // terms is visited again, but its symbols and types come from the callback's maps.
    visitor.visit(t, true);
    out.push_back(cb.copies[t]);
  }
}

// One callback serves the whole list, so symbols that share sorts copy them once. Results are
// appended to out in input order.
void TermManager::copy_symbols(const TermManager& source, const std::vector<const Symbol*>& symbols,
                               std::vector<const Symbol*>& out) {
  TermMap empty;
  TermCopyCallback cb(this, &source, empty);
  for (const Symbol* s : symbols) {
    out.push_back(cb.copy_symbol(s));
  }
}

void TermManager::copy_types(const TermManager& source, const std::vector<const Type*>& types,
                             std::vector<const Type*>& out) {
  TermMap empty;
  TermCopyCallback cb(this, &source, empty);
  for (const Type* t : types) {
    out.push_back(cb.copy_type(t));
  }
}

// Replaces each constant in xs by a variable of the same name and sort, then binds those variables
// around the result. With no constants, f comes back unchanged.
const Term_* TermManager::existentially_quantify(const Term_* f,
                                                 const std::vector<const Term_*>& xs) {
  if (xs.empty()) {
    return f;
  }
  std::vector<const Term_*> vars;
  vars.reserve(xs.size());
  for (const Term_* x : xs) {
    vars.push_back(make_named_variable(x->get_symbol()->get_name(), sort_of(x)));
  }
  const Term_* r = substitute(f, xs, vars);
  // Wrapping runs from last to first so that the first constant ends up outermost: xs = [a, b]
  // gives exists a (exists b ...).
  for (size_t i = vars.size(); i-- > 0;) {
    r = make_exists(vars[i], r);
  }
  return r;
}

// ---- Free variables -----------------------------------------------------------------------

class FreeVariableVisitorCallback final : public TermVisitorCallback {
 public:
  using SetMap = hsh::HashMap<const Term_*, hsh::HashSet<const Symbol*>>;

  explicit FreeVariableVisitorCallback(TermManager* manager) : manager(manager) {}

  int visit(const Term_* s, bool preorder) override {
    // An entry means the set is already known; code 1 skips the children in the pre-visit and is
    // harmless in the post-visit.
    if (free_vars.find(s) != free_vars.end()) {
      return 1;
    }
    if (preorder) {
      return 2;
    }
    scratch.clear();
    const Symbol* sym = s->get_symbol();
    if (manager->is_variable(sym)) {
      scratch.insert(sym);
    } else if (manager->is_quantifier(sym, nullptr)) {
      // Child 0 is the bound variable and child 1 the body. For a body with free variables {x, y}
      // under a quantifier on x, the result is {y}. A closed body has no entry and leaves scratch
      // empty.
      auto body = free_vars.find(s->get_child(1));
      if (body != free_vars.end()) {
        for (const Symbol* v : body->second) {
          scratch.insert(v);
        }
        scratch.erase(s->get_child(0)->get_symbol());
      }
    } else {
      size_t n = s->get_arity();
      for (size_t i = 0; i < n; ++i) {
        auto child = free_vars.find(s->get_child(i));
        if (child != free_vars.end()) {
          for (const Symbol* v : child->second) {
            scratch.insert(v);
          }
        }
      }
    }
    // Terms without free variables get no entry, so a failed lookup means the empty set, here and
    // for callers of the map.
    if (!scratch.empty()) {
      free_vars[s] = scratch;
    }
    return 2;
  }

  SetMap free_vars;
  hsh::HashSet<const Symbol*> scratch;
  TermManager* manager;
};

hsh::HashMap<const Term_*, hsh::HashSet<const Symbol*>> TermManager::get_free_variable_set_map(
    const Term_* t) {
  FreeVariableVisitorCallback cb(this);
  TermVisitor<FreeVariableVisitorCallback> visitor(cb, true);
  visitor.visit(t, false);
  return cb.free_vars;
}

// Flattens the sets into lists. Their order is the hash set's iteration order, so callers must not
// read a meaning into it.
hsh::HashMap<const Term_*, std::vector<const Symbol*>> TermManager::get_free_variable_map(
    const Term_* t) {
  hsh::HashMap<const Term_*, std::vector<const Symbol*>> result;
  auto sets = get_free_variable_set_map(t);
  for (const auto& entry : sets) {
    std::vector<const Symbol*>& list = result[entry.first];
    for (const Symbol* v : entry.second) {
      list.push_back(v);
    }
  }
  return result;
}

}  // namespace zelk
