/*
 * Replaces subterms that can take any wanted value, because something below them occurs under one
 * parent only, by fresh proxy constants. Each call links operands to their parents, queues the
 * parents of constants with a single parent, and works through the queue while the tests declare
 * terms replaceable; one rewriting pass then puts in the proxies. open_session comes before the
 * calls of a session and close_session after them, handing out the definitions of proxies that
 * later input made necessary again. Declarations, restorations and first appearances share one
 * undo trail, which pop_backtrack_point unwinds.
 */
#include "solver/preprocessing/freecoder.hpp"

#include "solver/base/logger.hpp"
#include "solver/preprocessing/internal_symbols.hpp"
#include "solver/preprocessing/unconstrained_tests.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_visitor.hpp"

namespace zelk {

// Links every operand of each visited term to the term.
struct FreeCoder::ParentFinder {
  FreeCoder* fc;
  uint64_t visits = 0;

  int visit(const Term_* t, bool pre) {
    (void)pre;
    // An operand repeated in one term, as in f(x, x), gives the same edge twice; set_linked
    // ignores the second, so x counts one parent here, not two.
    for (size_t i = 0; i < t->get_arity(); ++i) fc->set_linked(t->get_child(i), t, true);
    ++visits;
    return 2;
  }
};

namespace {

// Collects the distinct constants of a term.
struct FcConstantCollector {
  TermManager* tm;
  std::vector<const Term_*>* out;
  int visit(const Term_* t, bool pre) {
    // Taking constants on the preorder visit only keeps one from being listed again if the walker
    // also reports the way back.
    if (pre && tm->is_constant(t->get_symbol())) out->push_back(t);
    return 2;
  }
};

}  // namespace

// The first test that accepts ends the search, so later tests are not asked. Find mode is on when
// a term is considered for replacement and off when a stored definition is checked again after one
// of its constants has reappeared.
bool apply_freerulers(const std::vector<FreeCoder::test_fun*>& tests, const Term_* t,
                      bool find_mode) {
  for (FreeCoder::test_fun* test : tests) {
    if ((*test)(t, find_mode)) return true;
  }
  return false;
}

FreeCoder::FreeCoder(TermManager* tm, RewriteStack* stack)
    : tm_(tm), logger_(new Logger()), rewrite_stack_(stack) {
  tests_.push_back(new BVFreeCoderTest(tm, this));
  tests_.push_back(new BoolFreeCoderTest(tm, this));
  tests_.push_back(new ArrayFreeCoderTest(tm, this));
}

FreeCoder::~FreeCoder() {
  for (test_fun* t : tests_) delete t;
  if (owns_logger_) delete logger_;
}

// The coder owns only the logger it made itself. After this call the destructor leaves the logger
// alone, so the caller must keep it alive as long as the coder logs.
void FreeCoder::set_logger(Logger* logger) {
  if (owns_logger_) delete logger_;
  logger_ = logger;
  owns_logger_ = false;
}

Logger& FreeCoder::log(int level) {
  return (*logger_)("FREECODER") << loglevel(level) << "FREECODER - ";
}

// The zero call count is what makes the next operator() treat its input as a new assertion and
// look for reappearing constants; later calls of the session skip that.
void FreeCoder::open_session() {
  calls_in_session_ = 0;
  session_constraints_ = tm_->true_term;
}

// Callers ask is_in_queue first: the set holds a term once, so with a duplicate in the queue the
// first dequeue would already mark it as gone.
void FreeCoder::enqueue(const Term_* t) {
  queue_.push_back(t);
  queued_.insert(t);
}

const Term_* FreeCoder::dequeue() {
  const Term_* t = queue_.front();
  queue_.pop_front();
  queued_.erase(t);
  return t;
}

// ---- Parents ---------------------------------------------------------------------

void FreeCoder::set_linked(const Term_* c, const Term_* p, bool linked) {
  auto slot = parents_.find(c);
  if (slot == parents_.end()) {
    slot = parents_.insert({c, ParentSlot{}}).first;
    parent_keys_.push_back(c);
  }
  // A new edge starts out false, so linking it counts and unlinking it changes nothing. The early
  // return matters for the XOR too: toggling the same parent twice would remove it again.
  bool& flag = links_[FreeCoderEdge{c, p}];
  if (flag == linked) return;
  flag = linked;
  if (linked) {
    ++slot->second.linked;
  } else {
    --slot->second.linked;
  }
  // With one parent left, the XOR of the linked parents is that parent's address, so no list is
  // needed. Parents at 0x10 and 0x30 give 0x20; unlinking 0x10 gives 0x20 ^ 0x10 = 0x30.
  slot->second.linked_xor ^= reinterpret_cast<uintptr_t>(p);
}

// True also for a term with no parent at all. *out is the parent only when exactly one is linked;
// it is null for none and for two or more, so callers tell the cases apart by both results.
bool FreeCoder::has_lt_two_parents_in_this_session(const Term_* t, const Term_** out) {
  auto slot = parents_.find(t);
  if (slot == parents_.end()) {
    slot = parents_.insert({t, ParentSlot{}}).first;
    parent_keys_.push_back(t);
  }
  *out = nullptr;
  if (slot->second.linked >= 2) return false;
  if (slot->second.linked == 1) *out = reinterpret_cast<const Term_*>(slot->second.linked_xor);
  return true;
}

// A constant is replaceable until a closed session has recorded it as seen; any other term must
// have been declared so.
bool FreeCoder::is_replaceable(const Term_* t) const {
  if (tm_->is_constant(t->get_symbol())) return has_not_previously_appeared(t);
  return replaceable_.find(t) != replaceable_.end();
}

// Free means replaceable with exactly one linked parent; the root, with none, does not qualify. A
// free constant is entered as its own definition, which the restoring code recognises and gives no
// equation.
bool FreeCoder::is_free_in_this_session(const Term_* t) {
  if (!is_replaceable(t)) return false;
  auto slot = parents_.find(t);
  if (slot == parents_.end() || slot->second.linked != 1) return false;
  if (tm_->is_constant(t->get_symbol()) && proxied_term_.find(t) == proxied_term_.end()) {
    proxied_term_[t] = t;
  }
  return true;
}

bool FreeCoder::is_still_a_child_of_term_in_this_session(const Term_* c, const Term_* p) const {
  auto it = links_.find(FreeCoderEdge{c, p});
  return it != links_.end() && it->second;
}

void FreeCoder::remove_from_parent_list_for_this_session(const Term_* c, const Term_* p) {
  set_linked(c, p, false);
}

// For a constant this can only confirm what is_replaceable already says, so the queue loop, which
// asks about terms not yet replaceable, never gives a constant a proxy.
bool FreeCoder::can_be_declared_replaceable(const Term_* t) {
  if (tm_->is_constant(t->get_symbol())) return is_free_in_this_session(t);
  return apply_freerulers(tests_, t, true);
}

bool FreeCoder::child_still_frees_parent_in_current_session(const Term_* c,
                                                            const Term_* parent) const {
  auto it = freed_parent_.find(c);
  return it != freed_parent_.end() && it->second == parent &&
         !has_its_unconstraint_part_restored(c);
}

// The name depends only on the term's identifier, so the same term gets the same proxy on every
// call: identifier 42 gives .free_42_. The symbol is looked up first so that it is declared once.
const Term_* FreeCoder::return_proxy_for_unconstrained_term(const Term_* t) {
  std::string name = ".free_" + std::to_string(t->get_id()) + "_";
  const Symbol* s = tm_->signature->get_symbol(name.c_str());
  if (s == nullptr) s = declare_internal_symbol(tm_, name, t->get_symbol()->get_output_type());
  return tm_->make_constant(s);
}

// ---- One call ----------------------------------------------------------------------

const Term_* FreeCoder::operator()(const Term_* formula) {
  parents_.clear();
  parent_keys_.clear();
  links_.clear();
  call_replacements_ = 0;
  free_children_.clear();
  new_proxies_.clear();
  // Terms declared in earlier sessions are turned into their proxies before parents are counted,
  // so that an old term occurring again shows up as its proxy and counts as reappearing.
  // free_children_ is empty at this point, so this pass records no new freed parents.
  if (calls_in_session_ == 0 && !freed_parent_.empty()) {
    formula = evaluate_according_to_replacabe_terms(formula);
  }
  ParentFinder finder{this};
  {
    TermVisitor<ParentFinder> walk(finder, true, &tm_->visit_bits);
    walk.visit(formula, true);
  }
  visit_counter_ = finder.visits;
  // A formula that is itself a constant has no parent, but it occurs: it is
  // no free input of a later assertion, and as a free child of an earlier
  // replacement it reappears.
  if (formula->get_arity() == 0 && parents_.find(formula) == parents_.end()) {
    parents_.insert({formula, ParentSlot{}});
    parent_keys_.push_back(formula);
  }
  std::vector<const Term_*> candidates;
  std::vector<const Term_*> reappearing;
  for (size_t i = 0; i < parent_keys_.size(); ++i) {
    const Term_* k = parent_keys_[i];
    if (!tm_->is_constant(k->get_symbol())) continue;
    if (has_not_previously_appeared(k)) {
      session_terms_.insert(k);
      const Term_* parent = nullptr;
      has_lt_two_parents_in_this_session(k, &parent);
      // Being free implies exactly one parent, so the pointer stored here is not null.
      if (is_free_in_this_session(k)) candidates.push_back(parent);
    }
    if (freed_parent_.find(k) != freed_parent_.end()) reappearing.push_back(k);
  }
  if (calls_in_session_ == 0) {
    for (const Term_* k : reappearing) {
      if (!is_in_queue(k) && !has_its_unconstraint_part_restored(k)) enqueue(k);
    }
    // This pass uses the same queue and empties it, so it must finish before the candidate parents
    // are queued below; mixed in, they would be marked as restored.
    session_constraints_ = calculate_constraints_that_must_be_restored();
  }
  for (const Term_* p : candidates) {
    if (!is_in_queue(p)) enqueue(p);
  }
  const Term_* result = replace_replaceable_terms(formula);
  log(2) << "We can replace " << call_replacements_ << " / " << visit_counter_ << " .." << endlog;
  log(2) << "We can replace: " << endlog;
  for (const Term_* p : new_proxies_) {
    // The unchecked lookup relies on the rewriting pass just done, which stores a definition for
    // each term declared in this call.
    log(2) << p->to_str() << " <== " << proxied_term_.find(p)->second->to_shallow_str() << endlog;
  }
  ++calls_in_session_;
  return result;
}

// Works until nothing changes. Once t is to become a proxy, its operands that are not free no
// longer occur under it, so their links go. If y had parents t and g, it now has only g; if y is
// replaceable, that makes it free and g is queued in turn.
const Term_* FreeCoder::replace_replaceable_terms(const Term_* formula) {
  while (!queue_.empty()) {
    const Term_* t = dequeue();
    const Term_* parent = nullptr;
    if (!is_replaceable(t) && can_be_declared_replaceable(t)) {
      declare_replaceable(t);
      for (size_t i = 0; i < t->get_arity(); ++i) {
        const Term_* c = t->get_child(i);
        if (is_free_in_this_session(c) || !is_still_a_child_of_term_in_this_session(c, t)) {
          continue;
        }
        remove_from_parent_list_for_this_session(c, t);
        if (has_lt_two_parents_in_this_session(c, &parent) && !is_in_queue(c)) enqueue(c);
      }
    } else if (t != formula && has_lt_two_parents_in_this_session(t, &parent) &&
               parent == nullptr) {
      for (size_t i = 0; i < t->get_arity(); ++i) {
        const Term_* c = t->get_child(i);
        if (!is_still_a_child_of_term_in_this_session(c, t)) continue;
        remove_from_parent_list_for_this_session(c, t);
        if (!is_in_queue(c)) enqueue(c);
      }
    }
    if (is_free_in_this_session(t)) {
      // The loops above may have left the parent of an operand in this variable, so t's own parent
      // is asked for again.
      has_lt_two_parents_in_this_session(t, &parent);
      if (parent != nullptr && !is_replaceable(parent) && !is_in_queue(parent)) enqueue(parent);
    }
  }
  return evaluate_according_to_replacabe_terms(formula);
}

void FreeCoder::declare_replaceable(const Term_* t) {
  log(2) << t->to_shallow_str() << " (" << t->get_id() << ") is replaceable " << endlog;
  replaceable_.insert(t);
  const Term_* p = return_proxy_for_unconstrained_term(t);
  declared_for_[p] = t;
  ++call_replacements_;
  // The free operands are noted now, while the links still show them; the rewriting pass turns
  // them into freed_parent_ entries once their images are known.
  std::vector<const Term_*>& children = free_children_[t];
  children.clear();
  for (size_t i = 0; i < t->get_arity(); ++i) {
    const Term_* c = t->get_child(i);
    if (!is_free_in_this_session(c)) continue;
    log(2) << c->to_shallow_str() << " is a free child responsible for this .." << endlog;
    children.push_back(c);
  }
  new_proxies_.push_back(p);
  if (rewrite_stack_ != nullptr) rewrite_stack_->push_rewrite(FreeCodeRewriteStep(this, p));
  session_terms_.insert(p);
  undo_steps_.push_back(UndoStep{UNDO_PROXY, p});
}

// Rewrites bottom-up with an explicit stack, so deep formulas do not exhaust the call stack. A
// term reachable from two parents can be stacked twice; the image map catches the second. Terms
// with unchanged operands are kept rather than rebuilt.
const Term_* FreeCoder::evaluate_according_to_replacabe_terms(const Term_* formula) {
  TermMap image;
  std::vector<const Term_*> stack{formula};
  std::vector<const Term_*> args;
  while (!stack.empty()) {
    const Term_* t = stack.back();
    if (image.find(t) != image.end()) {
      stack.pop_back();
      continue;
    }
    size_t n = t->get_arity();
    bool pushed = false;
    for (size_t i = 0; i < n; ++i) {
      if (image.find(t->get_child(i)) == image.end()) {
        stack.push_back(t->get_child(i));
        pushed = true;
      }
    }
    if (pushed) continue;
    stack.pop_back();
    bool changed = false;
    args.clear();
    for (size_t i = 0; i < n; ++i) {
      const Term_* img = image.find(t->get_child(i))->second;
      changed = changed || img != t->get_child(i);
      args.push_back(img);
    }
    const Term_* rebuilt = changed ? tm_->make_term(t->get_symbol(), args) : t;
    if (replaceable_.find(t) == replaceable_.end() || tm_->is_constant(t->get_symbol())) {
      image[t] = rebuilt;
      continue;
    }
    const Term_* p = return_proxy_for_unconstrained_term(t);
    image[t] = p;
    // Definitions refer to inner proxies. If x frees t1 = x + y and t1 frees t2 = t1 + z, with
    // proxies p1 and p2, then p1 stands for x + y and p2 for p1 + z, while freed_parent_ maps x to
    // p1 and p1 to p2.
    proxied_term_[p] = rebuilt;
    for (const Term_* x : free_children_[t]) freed_parent_[image.find(x)->second] = p;
  }
  return image.find(formula)->second;
}

// ---- Across assertions and backtrack points ---------------------------------------

const Term_* FreeCoder::calculate_constraints_that_must_be_restored() {
  const Term_* result = tm_->true_term;
  std::vector<const Term_*> consts;
  while (!queue_.empty()) {
    const Term_* p = dequeue();
    // Marking p as restored comes before the checks below, so p is not queued again and the loop
    // ends.
    restore_unconstraint_formula_for_proxy(p, result);
    auto freed = freed_parent_.find(p);
    if (freed != freed_parent_.end()) {
      const Term_* q = freed->second;
      const Term_* T = proxied_term_.find(q)->second;
      // With p no longer free, the proxy it freed keeps its freedom only if a test still accepts
      // the definition; otherwise that definition has to come back too.
      if (!apply_freerulers(tests_, T, false) && !is_in_queue(q) &&
          !has_its_unconstraint_part_restored(q)) {
        enqueue(q);
      }
    }
    const Term_* V = get_proxied_term(p);
    if (V == nullptr) V = p;
    consts.clear();
    FcConstantCollector collect{tm_, &consts};
    {
      TermVisitor<FcConstantCollector> walk(collect, true, &tm_->visit_bits);
      walk.visit(V, true);
    }
    // Restoring p brings the constants of its definition back into the formula. Those that freed a
    // different proxy can no longer do so and are queued as reappearing themselves.
    for (const Term_* c : consts) {
      auto it = freed_parent_.find(c);
      if (it != freed_parent_.end() && it->second != p && !is_in_queue(c) &&
          !has_its_unconstraint_part_restored(c)) {
        enqueue(c);
      }
    }
  }
  return result;
}

// The mark and its undo step are made even when there is no equation to add, as for an ordinary
// constant that is its own definition.
void FreeCoder::restore_unconstraint_formula_for_proxy(const Term_* p, const Term_*& constraints) {
  restored_.insert(p);
  const Term_* T = get_proxied_term(p);
  if (T != nullptr && T != p) {
    const Term_* k =
        TermManager::sort_of(p) == tm_->bool_type ? tm_->make_iff(T, p) : tm_->make_equal(T, p);
    log(2) << "restoring the constraint for " << p->to_str() << " <== " << k->to_shallow_str()
           << endlog;
    constraints = tm_->make_and(constraints, k);
  }
  undo_steps_.push_back(UndoStep{UNDO_RESTORED, p});
}

// Overwrites the argument rather than adding to it; true means nothing had to be restored.
// Recording the session's terms as seen stops later sessions from treating them as free.
void FreeCoder::close_session(const Term_*& constraints) {
  constraints = session_constraints_ == nullptr ? tm_->true_term : session_constraints_;
  log(2) << "Restoring the following constraints: " << constraints->to_shallow_str() << " .."
         << endlog;
  session_constraints_ = nullptr;
  for (const Term_* t : session_terms_) {
    // A proxy reused from an earlier level has appeared there already; only
    // the first appearance is recorded, so a pop forgets exactly its own.
    if (previously_appeared_.insert(t).second) {
      undo_steps_.push_back(UndoStep{UNDO_APPEARED, t});
    }
  }
  session_terms_.clear();
}

void FreeCoder::push_backtrack_point() {
  log(2) << "pushing bt point " << endlog;
  undo_steps_.push_back(UndoStep{UNDO_BT_POINT, nullptr});
}

// Undoes steps newest first up to and including the latest marker, so one call removes one level;
// without a marker the whole trail is undone.
void FreeCoder::pop_backtrack_point() {
  log(2) << "poping bt point " << endlog;
  while (!undo_steps_.empty()) {
    UndoStep u = undo_steps_.back();
    undo_steps_.pop_back();
    switch (u.kind) {
      case UNDO_RESTORED:
        restored_.erase(u.term);
        log(2) << "The constraints corresponding to " << u.term->to_str()
               << " are no longer restored .." << endlog;
        break;
      case UNDO_PROXY: {
        auto it = declared_for_.find(u.term);
        if (it != declared_for_.end()) {
          replaceable_.erase(it->second);
          declared_for_.erase(it);
        }
        proxied_term_.erase(u.term);
        freed_parent_.erase(u.term);
        log(2) << "The term proxied by " << u.term->to_str() << " is no longer replacable .."
               << endlog;
        break;
      }
      case UNDO_APPEARED:
        previously_appeared_.erase(u.term);
        // The link to the freed proxy goes with the appearance, or the constant would count as
        // reappearing when it is next used.
        freed_parent_.erase(u.term);
        log(2) << u.term->to_str() << " will be considered a fresh var again .." << endlog;
        break;
      default: return;
    }
  }
}

}  // namespace zelk
