// Garbage collection of terms, symbols and sorts.

#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_visitor.hpp"

#include <type_traits>

namespace zelk {

namespace {

using SymbolSet = hsh::HashSet<const Symbol*>;
using TypeSet = hsh::HashSet<const Type*>;

// Marks a sort and, through it, the sorts it is built from. Inserting before descending means a
// component shared by many sorts is walked once.
void gc_insert_tps(const Type* t, TypeSet& kept) {
  // Sort structures are shallow; only sorts not yet kept are followed.
  if (!kept.insert(t).second) {
    return;
  }
  // An id of 0 marks a compound sort, whose components must outlive it. This is also how a kept
  // floating-point sort keeps its format sort, and with it the recorded widths.
  if (t->get_id() == 0) {
    for (const Type* c : t->get_components()) {
      gc_insert_tps(c, kept);
    }
  }
}

// A kept symbol still points at its sort, so the two are always marked together.
void gc_keep_sym(const Symbol* s, SymbolSet& symbols, TypeSet& types) {
  symbols.insert(s);
  gc_insert_tps(s->get_type(), types);
}

// Removes every entry of a symbol-keyed map whose symbol is not kept.
template <class Map>
void gc_clear_tbl_key(Map& map, const SymbolSet& kept) {
  // Dead keys are gathered first and erased afterwards, since erasing during the loop could
  // invalidate its iterator. The decay strips const from the key type so that the vector can hold
  // copies.
  std::vector<std::decay_t<decltype(map.begin()->first)>> dead;
  for (const auto& entry : map) {
    if (kept.find(entry.first) == kept.end()) {
      dead.push_back(entry.first);
    }
  }
  for (const auto& k : dead) {
    map.erase(k);
  }
}

// Removes every entry of a map whose value (a symbol) is not kept.
template <class Map>
void gc_clear_tbl_val(Map& map, const SymbolSet& kept) {
  // The test is on the value, but erasing needs the key, so the keys are what is collected.
  std::vector<std::decay_t<decltype(map.begin()->first)>> dead;
  for (const auto& entry : map) {
    if (kept.find(entry.second) == kept.end()) {
      dead.push_back(entry.first);
    }
  }
  for (const auto& k : dead) {
    map.erase(k);
  }
}

void gc_clear_set(SymbolSet& set, const SymbolSet& kept) {
  std::vector<const Symbol*> dead;
  for (const Symbol* s : set) {
    if (kept.find(s) == kept.end()) {
      dead.push_back(s);
    }
  }
  for (const Symbol* s : dead) {
    set.erase(s);
  }
}

// Filters both maps of a family by the same set, so they stay inverses. Leaving a stale by_key
// entry would make a later lookup return a deleted symbol.
template <class Family>
void gc_clear_family(Family& family, const SymbolSet& kept) {
  gc_clear_tbl_key(family.by_symbol, kept);
  gc_clear_tbl_val(family.by_key, kept);
}

// Removes the entries of a sort cache (sort -> key and key -> sort) whose sort
// is not kept.
template <class ByType, class ByKey>
void gc_clear_sort_cache(ByType& by_type, ByKey& by_key, const TypeSet& kept) {
  // The sort is the key in one map and the value in the other, so each needs its own pass, both
  // against the same set.
  std::vector<std::decay_t<decltype(by_type.begin()->first)>> dead_types;
  for (const auto& entry : by_type) {
    if (kept.find(entry.first) == kept.end()) {
      dead_types.push_back(entry.first);
    }
  }
  for (const auto& k : dead_types) {
    by_type.erase(k);
  }
  std::vector<std::decay_t<decltype(by_key.begin()->first)>> dead_keys;
  for (const auto& entry : by_key) {
    if (kept.find(entry.second) == kept.end()) {
      dead_keys.push_back(entry.first);
    }
  }
  for (const auto& k : dead_keys) {
    by_key.erase(k);
  }
}

// Records what the traversal reaches: term ids in a bit vector, symbols and sorts in sets. It owns
// none of them; all three must outlive it.
class GcVisitCallback final : public TermVisitorCallback {
 public:
  GcVisitCallback(std::vector<bool>* seen, SymbolSet* symbols, TypeSet* types)
      : seen_(seen), symbols_(symbols), types_(types) {}

  void set_seen(const Term_* t) {
    uint64_t id = t->get_id();
    if (id >= seen_->size()) {
      // Ids can arrive in any order, so the vector grows to cover the id and at least doubles to
      // keep regrowth rare. From empty, id 100 gives size 101; id 150 then gives max(151, 202) =
      // 202.
      seen_->resize(std::max<size_t>(id + 1, 2 * seen_->size()), false);
    }
    (*seen_)[id] = true;
    gc_keep_sym(t->get_symbol(), *symbols_, *types_);
  }

  int visit(const Term_* t, bool preorder) override {
    // Only the preorder call marks, so the second call for a term does not repeat the work.
    if (preorder) {
      set_seen(t);
    }
    return 2;
  }

 private:
  std::vector<bool>* seen_;
  SymbolSet* symbols_;
  TypeSet* types_;
};

}  // namespace

// Mark and sweep: built-ins and the three argument lists are the roots, then the caches are
// filtered, then the stores are swept. Callers must pass everything they still hold, because a
// pointer to anything unreached may dangle afterwards.
void TermManager::gc(const std::vector<const Term_*>& terms,
                     const std::vector<const Symbol*>& symbols,
                     const std::vector<const Type*>& types) {
  std::vector<bool> seen;
  SymbolSet kept_symbols;
  TypeSet kept_types;
  GcVisitCallback cb(&seen, &kept_symbols, &kept_types);

  // These sorts are held directly by the manager, so they must survive even when no term or symbol
  // uses them at the moment.
  for (const Type* t : {bool_type, real_type, int_type, array_base_type, bv_base_type,
                        fprounding_type, fp_base_type, type_universe->get_application_type()}) {
    kept_types.insert(t);
  }
  // Built-in symbols are roots for the same reason; a built-in added to the manager as a member
  // needs an entry here.
  for (const Symbol* s : {true_symbol,
                          false_symbol,
                          and_symbol,
                          or_symbol,
                          not_symbol,
                          iff_symbol,
                          rat_equal_symbol,
                          rat_leq_symbol,
                          rat_plus_symbol,
                          rat_times_symbol,
                          rat_divide_symbol,
                          int_equal_symbol,
                          int_leq_symbol,
                          int_plus_symbol,
                          int_times_symbol,
                          floor_symbol,
                          fprounding_even_symbol,
                          fprounding_zero_symbol,
                          fprounding_plus_inf_symbol,
                          fprounding_minus_inf_symbol,
                          pi_symbol,
                          exp_symbol,
                          sin_symbol,
                          log_symbol,
                          pow_symbol,
                          asin_symbol}) {
    gc_keep_sym(s, kept_symbols, kept_types);
  }
  // The two Boolean constants are held as terms too, so their ids need marking as well as their
  // symbols.
  cb.set_seen(true_term);
  cb.set_seen(false_term);

  // Walking a term also marks the symbols and sorts it uses, so the other two lists are needed
  // only for ones that occur in no listed term.
  TermVisitor<GcVisitCallback> marker(cb, true);
  for (const Term_* t : terms) {
    marker.visit(t, false);
  }
  for (const Symbol* s : symbols) {
    gc_keep_sym(s, kept_symbols, kept_types);
  }
  for (const Type* t : types) {
    gc_insert_tps(t, kept_types);
  }

  // Every cache entry that names something unmarked goes before the stores
  // delete it.
  gc_clear_sort_cache(type_widths, width_types, kept_types);
  // The type here is the format component, not the full floating-point sort; it is marked through
  // the components of any kept sort that uses it.
  gc_clear_sort_cache(type_formats, format_types, kept_types);
  {
    std::vector<std::string> dead;
    for (const auto& entry : simple_types) {
      if (kept_types.find(entry.second) == kept_types.end()) {
        dead.push_back(entry.first);
      }
    }
    for (const auto& name : dead) {
      simple_types.erase(name);
    }
  }
  // From here on the choice of helper follows the map's layout: by key where the symbol is the
  // key, by value where it is what the lookup returns.
  gc_clear_tbl_key(symbol_tags, kept_symbols);
  gc_clear_set(equality_symbols, kept_symbols);
  gc_clear_tbl_val(equality_symbol_by_type, kept_symbols);
  gc_clear_set(ite_symbols, kept_symbols);
  gc_clear_tbl_val(ite_symbol_by_type, kept_symbols);
  // The numeral caches point at terms and at values held by number_values:
  // they are emptied rather than filtered.
  number_terms.clear();
  bv_number_terms.clear();
  // Must follow the two clears above, as those caches point at values that this call may erase.
  gc_clear_tbl_key(number_values, kept_symbols);
  // The modulus maps form a pair like a family's, but are separate members, so each direction is
  // filtered by its own call.
  gc_clear_tbl_val(congruence_symbol_by_modulus, kept_symbols);
  gc_clear_tbl_key(congruence_moduli, kept_symbols);
  gc_clear_family(bv_concat_family, kept_symbols);
  gc_clear_family(bv_extract_family, kept_symbols);
  for (auto& family : bv_width_families) {
    gc_clear_family(family, kept_symbols);
  }
  for (auto& family : bv_amount_families) {
    gc_clear_family(family, kept_symbols);
  }
  gc_clear_tbl_val(array_read_symbols, kept_symbols);
  gc_clear_tbl_val(array_write_symbols, kept_symbols);
  gc_clear_tbl_val(array_const_symbols, kept_symbols);
  // Families are filtered as whole arrays, so a new operator family in one of them is covered
  // without a change here.
  for (auto& family : fp_format_families) {
    gc_clear_family(family, kept_symbols);
  }
  for (auto& family : fp_cast_families) {
    gc_clear_family(family, kept_symbols);
  }
  for (auto& family : int_conv_families) {
    gc_clear_family(family, kept_symbols);
  }
  gc_clear_set(forall_symbols, kept_symbols);
  gc_clear_set(exists_symbols, kept_symbols);
  gc_clear_tbl_val(forall_symbol_by_type, kept_symbols);
  gc_clear_tbl_val(exists_symbol_by_type, kept_symbols);

  write_chain_facts.clear();
  // Terms refer to symbols and symbols to sorts, so the stores are swept in that order, users
  // before what they use. The vector reaches only as far as marking grew it; an id past its end
  // was not marked.
  term_bank->remove_unseen(seen);
  signature->gc(kept_symbols);
  type_universe->gc(kept_types);
}

}  // namespace zelk
