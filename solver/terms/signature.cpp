/*
 * Keeps one live symbol per name and owns the symbol objects together with their name strings.
 * Removing a symbol only moves it to a pending store, so its address stays valid until a
 * collection or the destructor deletes it; adding the same name and type before that brings it
 * back. Ids grow in creation order and index by_id_. A full collection lowers the next id, so the
 * order of its steps matters.
 */
#include "solver/terms/signature.hpp"

namespace zelk {

namespace {

// Indexed by the numeric value of the tag, so the names must stand in the order of the
// enumeration.
const char* const tag_names[] = {
    "SymbolTag::UNKNOWN",
    "SymbolTag::TRUE",
    "SymbolTag::FALSE",
    "SymbolTag::AND",
    "SymbolTag::OR",
    "SymbolTag::NOT",
    "SymbolTag::IFF",
    "SymbolTag::PLUS",
    "SymbolTag::TIMES",
    "SymbolTag::DIVIDE",
    "SymbolTag::FLOOR",
    "SymbolTag::LEQ",
    "SymbolTag::EQ",
    "SymbolTag::ITE",
    "SymbolTag::INT_MOD_CONGR",
    "SymbolTag::BV_CONCAT",
    "SymbolTag::BV_EXTRACT",
    "SymbolTag::BV_NOT",
    "SymbolTag::BV_AND",
    "SymbolTag::BV_OR",
    "SymbolTag::BV_XOR",
    "SymbolTag::BV_ULT",
    "SymbolTag::BV_SLT",
    "SymbolTag::BV_ULE",
    "SymbolTag::BV_SLE",
    "SymbolTag::BV_COMP",
    "SymbolTag::BV_NEG",
    "SymbolTag::BV_ADD",
    "SymbolTag::BV_SUB",
    "SymbolTag::BV_MUL",
    "SymbolTag::BV_UDIV",
    "SymbolTag::BV_SDIV",
    "SymbolTag::BV_UREM",
    "SymbolTag::BV_SREM",
    "SymbolTag::BV_LSHL",
    "SymbolTag::BV_LSHR",
    "SymbolTag::BV_ASHR",
    "SymbolTag::BV_ROL",
    "SymbolTag::BV_ROR",
    "SymbolTag::BV_ZEXT",
    "SymbolTag::BV_SEXT",
    "SymbolTag::ARRAY_READ",
    "SymbolTag::ARRAY_WRITE",
    "SymbolTag::ARRAY_CONST",
    "SymbolTag::FP_EQ",
    "SymbolTag::FP_LT",
    "SymbolTag::FP_LE",
    "SymbolTag::FP_NEG",
    "SymbolTag::FP_ADD",
    "SymbolTag::FP_SUB",
    "SymbolTag::FP_MUL",
    "SymbolTag::FP_DIV",
    "SymbolTag::FP_SQRT",
    "SymbolTag::FP_ABS",
    "SymbolTag::FP_MIN",
    "SymbolTag::FP_MAX",
    "SymbolTag::FP_CAST",
    "SymbolTag::FP_ROUND_TO_INT",
    "SymbolTag::FP_FROM_SBV",
    "SymbolTag::FP_FROM_UBV",
    "SymbolTag::FP_TO_SBV",
    "SymbolTag::FP_TO_UBV",
    "SymbolTag::FP_AS_IEEEBV",
    "SymbolTag::FP_ISNAN",
    "SymbolTag::FP_ISINF",
    "SymbolTag::FP_ISZERO",
    "SymbolTag::FP_ISSUBNORMAL",
    "SymbolTag::FP_ISNORMAL",
    "SymbolTag::FP_ISNEG",
    "SymbolTag::FP_ISPOS",
    "SymbolTag::FP_FROM_IEEEBV",
    "SymbolTag::INT_FROM_UBV",
    "SymbolTag::INT_FROM_SBV",
    "SymbolTag::INT_TO_BV",
    "SymbolTag::PI",
    "SymbolTag::EXP",
    "SymbolTag::SIN",
    "SymbolTag::LOG",
    "SymbolTag::POW",
    "SymbolTag::ASIN",
    "SymbolTag::FORALL",
    "SymbolTag::EXISTS",
};

// Catches a missing or extra name as long as EXISTS is the last tag, but not two names in the
// wrong order.
static_assert(sizeof(tag_names) / sizeof(tag_names[0]) == SymbolTag::EXISTS + 1);

}  // namespace

std::string SymbolTag::to_str(tag t) {
  // As unsigned, a negative value becomes a large one, so one test rejects both ends; such a tag
  // gives an empty string.
  auto i = static_cast<unsigned>(t);
  if (i > EXISTS) {
    return std::string();
  }
  return tag_names[i];
}

Signature::Signature(TypeUniverse* universe) : universe_(universe), next_id_(1) {}

// Frees the name that the tables use as their key, so an entry must be erased before this, or its
// key not read again. The bounds test matters when add_symbol fails before by_id_ has grown.
void Signature::destroy(Symbol* s) {
  const uint64_t id = s->get_id();
  if (id < by_id_.size() && by_id_[id] == s) {
    by_id_[id] = nullptr;
  }
  delete[] s->get_name();
  delete s;
}

Signature::~Signature() {
  gc_removed();
  for (auto& entry : symbols_) {
    destroy(entry.second);
  }
}

const Symbol* Signature::get_symbol(const char* name) const {
  if (symbols_.empty()) {
    return nullptr;
  }
  auto it = symbols_.find(name);
  return it == symbols_.end() ? nullptr : it->second;
}

size_t Signature::compute_arity(const Type* type) const {
  if (type->is_simple()) {
    return 0;
  }
  if (type->get_component(0) != universe_->get_application_type()) {
    return 0;
  }
  // The components are the application type, the arguments and the result: a function from Int to
  // Int has three, so its arity is 1.
  return type->get_num_components() - 2;
}

const Symbol* Signature::add_symbol(const char* name, const Type* type) {
  size_t arity = compute_arity(type);
  auto live = symbols_.find(name);
  if (live != symbols_.end()) {
    Symbol* s = live->second;
    if (s->get_type() == type && s->get_arity() == arity) {
      return s;
    }
    throw error(std::string("A symbol with name `") + name +
                "' already exists, with type: " + s->get_type()->to_str());
  }
  auto pending = removed_.find(name);
  if (pending != removed_.end()) {
    Symbol* s = pending->second;
    // Leaves the pending table in both cases: the symbol either goes live again with its old id
    // and address, or gives up its name to a new one.
    removed_.erase(name);
    if (s->get_type() == type && s->get_arity() == arity) {
      symbols_.insert(std::make_pair(s->get_name(), s));
      return s;
    }
    removed_unnamed_.push_back(s);
  }
  size_t len = std::strlen(name);
  char* copy = new char[len + 1];
  std::memcpy(copy, name, len + 1);
  Symbol* s = new Symbol(next_id_, copy, arity, type);
  // by_id_ grows before the insertion, so nothing can throw once the table holds the symbol and a
  // failure leaves no entry to undo. next_id_ has not moved yet, so the id stays free.
  try {
    if (by_id_.size() <= next_id_) {
      by_id_.resize(next_id_ + 1, nullptr);
    }
    symbols_.insert(std::make_pair(static_cast<const char*>(copy), s));
    by_id_[next_id_] = s;
  } catch (...) {
    destroy(s);
    throw;
  }
  ++next_id_;
  if (watched_output_ != nullptr && s->get_output_type() == watched_output_) {
    watched_output_made_ = true;
  }
  return s;
}

void Signature::remove_symbol(const char* name) {
  auto it = symbols_.empty() ? symbols_.end() : symbols_.find(name);
  if (it == symbols_.end()) {
    throw error(std::string("No symbol with name `") + name + "' is present");
  }
  Symbol* s = it->second;
  symbols_.erase(name);
  ++removals_;
  // removed_ holds one symbol per name; a second one waits in the unnamed list, which gc_removed
  // also empties.
  if (removed_.find(s->get_name()) != removed_.end()) {
    removed_unnamed_.push_back(s);
  } else {
    removed_.insert(std::make_pair(s->get_name(), s));
  }
}

size_t Signature::gc_removed() {
  size_t count = 0;
  for (auto& entry : removed_) {
    destroy(entry.second);
    ++count;
  }
  removed_.clear();
  for (Symbol* s : removed_unnamed_) {
    destroy(s);
    ++count;
  }
  removed_unnamed_.clear();
  return count;
}

size_t Signature::gc(const hsh::HashSet<const Symbol*>& keep) {
  // Pending symbols go first, whether or not keep names them: their ids may lie above the highest
  // kept one and would clash with ids given out again.
  size_t count = gc_removed();
  uint64_t max_id = 0;
  std::vector<Symbol*> dead;
  for (auto& entry : symbols_) {
    Symbol* s = entry.second;
    if (keep.find(s) != keep.end()) {
      if (s->get_id() > max_id) {
        max_id = s->get_id();
      }
    } else {
      dead.push_back(s);
    }
  }
  if (!dead.empty()) ++removals_;
  // Erasing comes first because the table finds the entry by the name that destroy frees.
  for (Symbol* s : dead) {
    symbols_.erase(s->get_name());
    destroy(s);
    ++count;
  }
  // If ids 1 and 4 are kept, the next id is 5 and by_id_ shrinks to slots 0 to 4. Slots 2 and 3
  // stay null, so new symbols still sort after all kept ones.
  next_id_ = max_id + 1;
  if (by_id_.size() > next_id_) {
    by_id_.resize(next_id_);
  }
  return count;
}

}  // namespace zelk
