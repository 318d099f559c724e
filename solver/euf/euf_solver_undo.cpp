// The congruence closure: the undo stack, checkpoints and backtracking.

#include "solver/euf/euf_solver.hpp"

#include "solver/base/logger.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk::euf {

// A block's cells are written before they are read, so only its links are
// set: clearing some 64 kilobytes per block would cost every new engine
// that much writing before its first record.
Solver::UndoStack::Block* Solver::UndoStack::new_block(Block* prev) {
  Block* b = new Block;
  b->next = nullptr;
  b->prev = prev;
  return b;
}

// One block exists from the start, so current_ can be used without a null check.
Solver::UndoStack::UndoStack() : first_(new_block(nullptr)), current_(first_) {}

// Follows the links from the first block rather than stopping at current_, because blocks emptied
// by pops stay in the chain.
Solver::UndoStack::~UndoStack() {
  Block* b = first_;
  while (b != nullptr) {
    Block* next = b->next;
    delete b;
    b = next;
  }
}

// Moves on to the block after a full one, allocating it the first time.
void Solver::UndoStack::next_block() {
  // A following block may already exist from an earlier, deeper stack; it is reused, so moving
  // back and forth over a block boundary does not allocate each time.
  if (current_->next == nullptr) {
    Block* b = new_block(current_);
    current_->next = b;
  }
  current_ = current_->next;
  used_ = 0;
}

// Requires a non-empty stack. When a later block runs empty, the position moves at once to the end
// of the previous one, so the newest record lies in current_. With block_records + 1 records, one
// pop leaves used_ at block_records in the first block.
void Solver::UndoStack::pop_back() {
  if (--used_ == 0 && current_->prev != nullptr) {
    current_ = current_->prev;
    used_ = static_cast<std::int32_t>(block_records);
  }
  --size_;
}

// Blocks before the current one are full, so division gives the block and the remainder the cell.
// The index must be below the stack's size.
const Solver::undo_cell& Solver::UndoStack::at(std::size_t index) const {
  const Block* b = first_;
  for (std::size_t k = index / block_records; k > 0; --k) b = b->next;
  return b->cells[index % block_records];
}

std::size_t Solver::UndoStack::block_count() const {
  std::size_t n = 0;
  for (const Block* b = first_; b != nullptr; b = b->next) ++n;
  return n;
}

// Undoing records through reset leaves the hypothesis cache alone, since retracting is not set, so
// the cached proofs are released here.
Solver::~Solver() {
  reset();
  for (auto& entry : hyp_cache) proof::release(entry.second);
}

// The checkpoint is recorded and counted before restore_told runs. Atoms told again therefore lie
// above it and are undone with it, and markers are compared with the new depth.
void Solver::push_checkpoint() {
  push_undo(UNDO_CHECKPOINT, 0, 0, 0, 0);
  ++open_checkpoints;
  implied.clear();
  implied_head = 0;
  restore_told();
}

// Marks the end of the tells undone from the checkpoint just removed:
// depth x 2 + 1, the depth counting that checkpoint.
void Solver::append_marker() { told_to_restore.push_back(2 * open_checkpoints + 3); }

void Solver::backtrack(std::size_t n) {
  for (std::size_t k = 0; k < n; ++k) {
    while (!undo.empty()) {
      // The kind has to be read first, as backtrack_one pops the record.
      const bool checkpoint = undo.back().kind == UNDO_CHECKPOINT;
      backtrack_one(keep_told);
      if (checkpoint) break;
    }
    // The marker lands on top of the tells just undone, so restore_told meets it before them.
    // Those tells were pushed newest first and hence come off in their original order.
    if (keep_told) append_marker();
  }
  implied.clear();
  implied_head = 0;
  consistent = true;
  restore_told();
}

// Goes back to a stack size instead of a number of checkpoints; a marker is added just for the
// checkpoints passed on the way.
void Solver::backtrack_at(std::size_t size) {
  while (undo.size() > size) {
    const bool checkpoint = undo.back().kind == UNDO_CHECKPOINT;
    backtrack_one(keep_told);
    if (checkpoint && keep_told) append_marker();
  }
  implied.clear();
  implied_head = 0;
  consistent = true;
  restore_told();
}

void Solver::restore_told() {
  while (!told_to_restore.empty()) {
    const std::uintptr_t e = told_to_restore.back();
    // Zero is a tell cancelled by set_backtrack_keep_told_checkpoint_limit.
    if (e == 0) {
      told_to_restore.pop_back();
      continue;
    }
    if ((e & 1) != 0) {
      // A marker of 7 gives depth 3: the tells below it wait until three checkpoints are open
      // again, unless the number open has already reached keep_told_limit.
      const std::size_t depth = e >> 1;
      if (open_checkpoints < depth && open_checkpoints < keep_told_limit) break;
      told_to_restore.pop_back();
      continue;
    }
    // The entry is removed before the atom is told, so it cannot be processed twice.
    told_to_restore.pop_back();
    tell_atom(reinterpret_cast<const Term_*>(e));
    ++statistics.atoms_retold;
  }
}

void Solver::set_backtrack_keep_told_checkpoint_limit(std::size_t limit) {
  if (limit < keep_told_limit) {
    std::size_t depth = 0;
    // Scanning from the top meets each marker before its tells, so depth is known when they are
    // reached. Lowering the limit to 2 cancels tells under marker 7 (depth 3) and keeps those
    // under marker 5 (depth 2). Zeroing keeps the other entries in place.
    for (std::size_t i = told_to_restore.size(); i-- > 0;) {
      const std::uintptr_t e = told_to_restore[i];
      if ((e & 1) != 0) {
        depth = e >> 1;
      } else if (e != 0 && depth > limit) {
        told_to_restore[i] = 0;
      }
    }
  }
  keep_told_limit = limit;
}

// Undoes everything down to and including the newest tell of t, remembering none of the tells
// removed. If t was not told, the whole stack is undone.
void Solver::retract_atom(const Term_* t) {
  struct Retracting {
    bool& flag;
    ~Retracting() { flag = false; }
  } guard{retracting};
  while (!undo.empty()) {
    const undo_cell c = undo.back();
    // The flag makes the UNDO_EQ case drop cached hypotheses too; the guard clears it even if an
    // exception leaves the loop.
    retracting = true;
    backtrack_one(false);
    retracting = false;
    if (c.kind == UNDO_TELL && c.w4 == reinterpret_cast<std::uintptr_t>(t)) break;
  }
}

// Pending tells are discarded as well, so a later push_checkpoint brings nothing back.
void Solver::reset() {
  while (!undo.empty()) backtrack_one(false);
  implied.clear();
  implied_head = 0;
  consistent = true;
  told_to_restore.clear();
}

// The ring is singly linked, so the predecessor is found by walking; e must be in r's ring or the
// walk would not end.
void Solver::unlink_diseq(EqNode* r, DiseqEntry* e) {
  DiseqEntry* head = r->diseqs;
  if (e->next == e) {
    r->diseqs = nullptr;
    return;
  }
  DiseqEntry* pred = head;
  while (pred->next != e) pred = pred->next;
  pred->next = e->next;
  if (head == e) r->diseqs = e->next;
}

// Relies on records being undone newest first: later merges are already gone, so the operands'
// roots are again those under which the node was entered.
void Solver::undo_cons(EqNode* a, EqNode* b) {
  auto it = cons_table.find(IdPair{a->id, b->id});
  EqNode* x = it->second;
  auto unlink = [x](EqNode* r, bool cons_class) {
    r->set_use_count(r->use_count() - 1);
    EqNode* head = r->uses;
    if (x->use_link(cons_class) == x) {
      r->uses = nullptr;
      return;
    }
    // Later users were undone before this one: it follows the head.
    EqNode* pred = head;
    while (pred->use_link(cons_class) != x) pred = pred->use_link(cons_class);
    pred->use_link(cons_class) = x->use_link(cons_class);
    if (head == x) r->uses = x->use_link(cons_class);
  };
  EqNode* rb = b->root;
  if (b != &EqNode::nil_node) unlink(rb, true);
  EqNode* ra = a->root;
  unlink(ra, false);
  cons_table.erase(it);
  auto sig = lookup.find(IdPair{ra->class_id, rb->class_id});
  // The signature may belong to another, congruent node, whose entry must stay.
  if (sig != lookup.end() && sig->second == x) lookup.erase(sig);
  if (x->is_term()) term_nodes[x->get_term()->get_id()] = nullptr;
  node_pool.release(x);
  ++statistics.nodes_deleted;
}

// Takes the class of a back out of s, while w supplies the users whose signatures have to be
// recomputed. The order matters: stale table entries go while the merged state still yields their
// keys, and the old ones return only after ids and roots are restored.
void Solver::undo_merge(EqNode* s, EqNode* a, EqNode* w) {
  ++statistics.merges_undone;
  s->set_use_count(s->use_count() - a->use_count());
  const bool cons_class = !s->is_term() || !a->is_term();
  if (a->uses != nullptr) {
    // Equal heads mean that s had no users of its own and took over a's ring. Otherwise swapping
    // the heads' successors splits the joined ring: S, A2, A, S2 becomes S, S2 and A, A2.
    if (s->uses == a->uses) {
      s->uses = nullptr;
    } else {
      std::swap(s->uses->use_link(cons_class), a->uses->use_link(cons_class));
    }
  }
  if (w->uses != nullptr) {
    EqNode* u = w->uses;
    do {
      if (u->sig_rep == u) {
        auto it = lookup.find(signature(u));
        if (it != lookup.end() && it->second == u) lookup.erase(it);
      }
      u = u->use_link(cons_class);
    } while (u != w->uses);
  }
  // Both counts are the ones from before the merge, because a's share was subtracted above; the
  // ids were exchanged only if a had more users.
  if (s->use_count() < a->use_count()) std::swap(s->class_id, a->class_id);
  s->set_class_size(s->class_size() - a->class_size());
  // After this swap a's ring holds just its own members, so the loop below resets no root that
  // belongs to s.
  std::swap(s->next, a->next);
  EqNode* m = a;
  do {
    m->root = a;
    m = m->next;
  } while (m != a);
  if (w->uses != nullptr) {
    EqNode* u = w->uses;
    do {
      EqNode* g = u->sig_rep;
      // A user gets its own entry back if it was its own representative or if its operands no
      // longer share roots with those of its representative. Users still congruent to g keep
      // pointing to it.
      if (g == u || u->left->root != g->left->root || u->right->root != g->right->root) {
        lookup[signature(u)] = u;
        u->sig_rep = u;
      }
      u = u->use_link(cons_class);
    } while (u != w->uses);
  }
  if (s->diseqs != nullptr && s->diseqs == a->diseqs) {
    s->diseqs = nullptr;
  } else if (a->diseqs != nullptr) {
    std::swap(s->diseqs->next, a->diseqs->next);
  }
}

// Reverses the newest record and pops it; the stack must not be empty. With remember set, tells
// are saved for restore_told.
void Solver::backtrack_one(bool remember) {
  const undo_cell c = undo.back();
  switch (c.kind) {
    case UNDO_CHECKPOINT:
      --open_checkpoints;
      // A backtrack point's checkpoint is opened again with its constraints.
      if (collecting_restore && open_checkpoints < keep_told_limit) {
        constraints_to_restore.push_back(0);
      }
      break;
    case UNDO_SYMBOL: {
      const auto* t = reinterpret_cast<const Term_*>(c.w4);
      const Symbol* sym = t->get_symbol();
      const std::int64_t key = manager->is_term_ite(sym, nullptr)
                                   ? -static_cast<std::int64_t>(t->get_id())
                                   : static_cast<std::int64_t>(sym->get_id());
      auto it = symbol_nodes.find(key);
      EqNode* n = it->second;
      symbol_nodes.erase(it);
      node_pool.release(n);
      ++statistics.nodes_deleted;
      break;
    }
    case UNDO_CONS:
      undo_cons(reinterpret_cast<EqNode*>(c.w1), reinterpret_cast<EqNode*>(c.w2));
      break;
    case UNDO_TELL:
      if (remember) told_to_restore.push_back(c.w4);
      break;
    case UNDO_MERGE:
      undo_merge(reinterpret_cast<EqNode*>(c.w1), reinterpret_cast<EqNode*>(c.w2),
                 reinterpret_cast<EqNode*>(c.w3));
      break;
    case UNDO_EQ: {
      const auto* x1 = reinterpret_cast<EqNode*>(c.w1);
      const auto* x2 = reinterpret_cast<EqNode*>(c.w2);
      const TermPair key = ordered(x1->get_term(), x2->get_term());
      eq_reasons.erase(key);
      // Ordinary backtracking keeps the cached hypothesis for reuse; only retract_atom discards
      // it.
      if (proofs_enabled && retracting) {
        auto it = hyp_cache.find(key);
        if (it != hyp_cache.end()) {
          proof::release(it->second);
          hyp_cache.erase(it);
        }
      }
      break;
    }
    case UNDO_NEQ: {
      auto* e2 = reinterpret_cast<DiseqEntry*>(c.w3);
      auto* e1 = reinterpret_cast<DiseqEntry*>(c.w4);
      // Both entries must leave their rings before the pool takes them back.
      unlink_diseq(reinterpret_cast<EqNode*>(c.w2), e2);
      unlink_diseq(reinterpret_cast<EqNode*>(c.w1), e1);
      diseq_pool.release(e2);
      diseq_pool.release(e1);
      break;
    }
    case UNDO_EDGE: {
      auto* x = reinterpret_cast<EqNode*>(c.w1);
      auto* y = reinterpret_cast<EqNode*>(c.w2);
      // The edge is cleared from whichever end holds it, since the parent link may run in either
      // direction.
      if (x->proof_parent == y) {
        x->proof_parent = nullptr;
      } else if (y->proof_parent == x) {
        y->proof_parent = nullptr;
      }
      break;
    }
    case UNDO_CONSTRAINT:
      if (remember && collecting_restore) constraints_to_restore.push_back(c.w4);
      break;
    default: break;
  }
  undo.pop_back();
}

}  // namespace zelk::euf
