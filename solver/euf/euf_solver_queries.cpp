// The congruence closure: class queries and diagnostics.

#include <algorithm>
#include <iostream>
#include <sstream>

#include "solver/euf/euf_solver.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk::euf {

// Answers questions about the closure's current classes and prints its state for debugging. A term
// is first mapped to its node. The node's root then stands for the class, and the members form a
// ring through their next links, so a walk from the root ends when it comes back to it. A term
// without a node yields an empty list, a null pointer, an end iterator or false instead of an
// error. The dump prints the undo records from oldest to newest, then lists each class by means of
// the same queries.
void Solver::get_congruence_class(const Term_* t, std::vector<const Term_*>& out) const {
  out.clear();
  const EqNode* n = find_node(t);
  if (n == nullptr) return;
  const EqNode* r = n->root;
  const EqNode* m = r;
  do {
    out.push_back(m->get_term());
    m = m->next;
  } while (m != r);
}

// An unknown term gets the same default-constructed iterator that congruence_class_end returns, so
// a loop over it runs zero times.
Solver::congruence_class_iterator Solver::congruence_class_begin(const Term_* t) const {
  EqNode* n = find_node(t);
  if (n == nullptr) return congruence_class_iterator();
  return congruence_class_iterator(n->root, n->root);
}

Solver::congruence_class_iterator Solver::congruence_class_end(const Term_*) const {
  return congruence_class_iterator();
}

const Term_* Solver::get_representative(const Term_* t) const {
  const EqNode* n = find_node(t);
  return n == nullptr ? nullptr : n->root->get_term();
}

// A root is the one member that is its own root, so each class contributes one term. Null slots
// must be skipped: undo_cons clears the slot of a term whose node it releases.
void Solver::get_all_representatives(std::vector<const Term_*>& out) const {
  out.clear();
  for (const EqNode* n : term_nodes) {
    if (n != nullptr && n->root == n) out.push_back(n->get_term());
  }
}

// False also covers a term without a node, so it does not prove that the two can be merged.
bool Solver::unmergeable_terms(const Term_* a, const Term_* b) {
  EqNode* na = find_node(a);
  EqNode* nb = find_node(b);
  if (na == nullptr || nb == nullptr) return false;
  return unmergeable(na, nb);
}

// Appends to out without clearing it, unlike get_congruence_class; the result tells whether this
// call added anything.
bool Solver::collect_disequalities(const Term_* a, const Term_* b, std::vector<const Term_*>& out) {
  const EqNode* na = find_node(a);
  const EqNode* nb = find_node(b);
  if (na == nullptr || nb == nullptr) return false;
  // The ring of a's class, whatever conflicts were seen before.
  const DiseqEntry* head = na->root->diseqs;
  if (head == nullptr) return false;
  const EqNode* rb = nb->root;
  const std::size_t before = out.size();
  const DiseqEntry* e = head;
  do {
    // Comparing current roots also finds disequalities stated between other members: with a = c
    // and b = d, an atom for c != d is reported for a and b.
    if (e->other->root == rb) out.push_back(e->atom);
    e = e->next;
  } while (e != head);
  return out.size() > before;
}

bool Solver::equivalent_symbol_nodes(const Term_* a, const Term_* b) {
  return get_symbol_node(a, false) == get_symbol_node(b, false);
}

// On false, key keeps its old value.
bool Solver::get_node_symbol_id(const Term_* t, long& key) {
  const EqNode* s = get_symbol_node(t, false);
  if (s == nullptr) return false;
  key = s->symbol_key();
  return true;
}

void Solver::debug_dump() { debug_dump(std::cout); }

void Solver::debug_dump(std::ostream& out) {
  auto node = [](std::uintptr_t w) { return reinterpret_cast<const EqNode*>(w); };
  auto term_of = [](const EqNode* n) { return n->get_term()->get_id(); };
  out << "BEGIN EUF DUMP\n"
      << "UNDO STACK\n";
  std::size_t checkpoint = 0;
  // Each at() call walks the block chain from its first block, which is acceptable for a
  // diagnostic but not for a hot path.
  for (std::size_t i = 0; i < undo.size(); ++i) {
    const undo_cell& c = undo.at(i);
    switch (c.kind) {
      case UNDO_CHECKPOINT: out << "CHECKPOINT: --- " << checkpoint++ << " ---\n"; break;
      case UNDO_SYMBOL: {
        const auto* t = reinterpret_cast<const Term_*>(c.w4);
        const Symbol* sym = t->get_symbol();
        // This must match the key that backtrack_one computes: a term-ite is keyed by its negated
        // term id, so term 7 gives -7, and other symbols by their symbol id.
        const std::int64_t key = manager->is_term_ite(sym, nullptr)
                                     ? -static_cast<std::int64_t>(t->get_id())
                                     : static_cast<std::int64_t>(sym->get_id());
        out << "SYMBOL[" << key << "]: " << sym->get_name() << "\n";
        break;
      }
      case UNDO_CONS: {
        const EqNode* l = node(c.w1);
        out << "CONS: " << l->class_id << " " << node(c.w2)->class_id;
        if (l->is_term()) out << " [" << term_of(l) << "]";
        out << "\n";
        break;
      }
      case UNDO_TELL: {
        const auto* t = reinterpret_cast<const Term_*>(c.w4);
        const EqNode* n = find_node(t);
        out << "TELL[" << t->get_id() << ":" << n->class_id << ":" << n->id
            << "]: " << outterm(manager, t) << "\n";
        break;
      }
      case UNDO_MERGE:
        out << "MERGE: " << node(c.w1)->class_id << " " << node(c.w2)->class_id << " "
            << node(c.w3)->class_id << "\n";
        break;
      case UNDO_EQ:
      case UNDO_NEQ: {
        const EqNode* a = node(c.w1);
        const EqNode* b = node(c.w2);
        out << (c.kind == UNDO_EQ ? "EQ: " : "NEQ: ") << term_of(a) << "[" << a->class_id << "] "
            << term_of(b) << "[" << b->class_id << "]\n";
        break;
      }
      case UNDO_EDGE:
        out << "PROOF: " << node(c.w1)->class_id << " " << node(c.w2)->class_id << "\n";
        break;
      case UNDO_CONSTRAINT: {
        // The lowest bit of w4 carries a flag next to the pointer, so it is masked off before the
        // cast and printed separately.
        const auto* t = reinterpret_cast<const Term_*>(c.w4 & ~std::uintptr_t{1});
        out << "CONSTR[" << t->get_id() << ":" << (c.w4 & 1) << "]: " << outterm(manager, t)
            << "\n";
        break;
      }
      default: break;
    }
  }
  out << "\nCONGRUENCE CLASSES:\n";
  std::vector<const Term_*> reps;
  get_all_representatives(reps);
  std::vector<std::uint64_t> ids;
  for (const Term_* r : reps) {
    out << "--- " << r->get_id() << " ---\n";
    ids.clear();
    for (auto it = congruence_class_begin(r); it != congruence_class_end(r); ++it) {
      ids.push_back((*it)->get_id());
    }
    // Sorting makes the listing independent of the ring order, which changes with merges.
    std::sort(ids.begin(), ids.end());
    for (std::uint64_t id : ids) out << id << " ";
    out << "\n------------\n";
  }
  out << "END EUF DUMP" << std::endl;
}

std::string EqNode::to_str() const {
  std::ostringstream os;
  os << this;
  return os.str();
}

std::ostream& operator<<(std::ostream& os, const EqNode* n) {
  // Printing nothing for null and nil ends the recursion of the CONS case, which prints both
  // operands through this same operator.
  if (n == nullptr || n == &EqNode::nil_node) return os;
  os << "(" << static_cast<const void*>(n) << ")[" << n->get_class_id() << "]";
  switch (n->kind()) {
    case EqNode::SYMB: os << "(SYMB: " << static_cast<std::int32_t>(n->symbol_key()) << ")"; break;
    case EqNode::TERM: os << "(TERM: " << n->get_term()->to_shallow_str() << ")"; break;
    default: os << "(CONS:" << n->get_left() << n->get_right() << ")"; break;
  }
  return os;
}

}  // namespace zelk::euf
