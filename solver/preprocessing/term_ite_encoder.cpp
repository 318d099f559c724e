#include "solver/preprocessing/term_ite_encoder.hpp"

#include <algorithm>

#include "solver/base/termination_test.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

TermIteEncoder::TermIteEncoder(TermManager* tm, bool ite_minimization, int64_t call_limit,
                               bool ite_simplifications)
    : tm_(tm),
      ite_minimization_(ite_minimization),
      call_limit_(static_cast<uint64_t>(call_limit)),
      ite_simplifications_(ite_simplifications) {}

bool TermIteEncoder::is_ite(const Term_* t) const {
  return tm_->is_term_ite(t->get_symbol(), nullptr);
}

bool TermIteEncoder::is_connective_or_const(const Symbol* s) const {
  return s == tm_->and_symbol || s == tm_->or_symbol || s == tm_->not_symbol ||
         s == tm_->iff_symbol || s == tm_->true_symbol || s == tm_->false_symbol;
}

bool TermIteEncoder::is_bool_valued(const Term_* t) const {
  return t->get_symbol()->get_output_type() == tm_->bool_type;
}

void TermIteEncoder::poll() const {
  if (stop_test_ != nullptr) (*stop_test_)();
}

bool TermIteEncoder::operator()(TermManager* tm, const Term_* t, const Term_*& out,
                                std::vector<const Term_*>& constraints,
                                hsh::HashSet<const Term_*>& added) {
  (void)out;
  (void)added;
  const Term_* c = t->get_child(0);
  const Term_* is_then = tm->make_equal(t, t->get_child(1));
  constraints.push_back(tm->make_or(tm->make_not(c), is_then));
  constraints.push_back(tm->make_or(c, tm->make_equal(t, t->get_child(2))));
  return true;
}

const Term_* TermIteEncoder::simplify(const Term_* f) {
  if (ite_minimization_) {
    assumed_.clear();
    finished_.clear();
    call_counter_ = 0;
    int count = 0;
    bool flag = false;
    f = aggressively_simplify(f, count, flag);
  }
  if (!ite_simplifications_) return f;
  if (!tm_->simplification_enabled) {
    throw ConstraintEncoder::error(
        "can't perform Term-ITE simplifications because they are not enabled in the "
        "TermManager");
  }
  return do_basic_simplifications(f);
}

// The minimisation: inside the then branch of ite(c, a, b) every nested
// ite(c, x, y) becomes its then branch x. One call per visited subterm within
// the call budget; terms that hold no if-then-else kept under an assumption
// are finished and not entered again. Iterative: each frame is one pending
// call, and a call's answer (term and kept flag) is handed to the frame below.
const Term_* TermIteEncoder::aggressively_simplify(const Term_* root, int& count, bool& flag) {
  struct Frame {
    const Term_* t;
    const Term_* c;  // the if-then-else's (simplified) condition
    int stage;
    bool any;     // OR of the arguments' kept flags
    size_t i;     // next argument to enter
    size_t base;  // first of this frame's argument images in `images`
  };
  std::vector<Frame> frames;
  std::vector<const Term_*> images;
  const Term_* ret = nullptr;
  bool ret_kept = false;

  // Starts one call: true when its answer is known at once (in ret).
  auto enter = [&](const Term_* t) {
    if (call_limit_ != 0) {
      uint64_t taken = call_counter_++;
      if (call_limit_ <= taken) {
        ret = t;
        ret_kept = false;
        return true;
      }
    }
    if (finished_.find(t) != finished_.end()) {
      ret = t;
      ret_kept = false;
      return true;
    }
    frames.push_back(Frame{t, nullptr, 0, false, 0, images.size()});
    return false;
  };

  if (enter(root)) {
    flag = ret_kept;
    return ret;
  }
  while (!frames.empty()) {
    Frame& f = frames.back();
    const Term_* t = f.t;
    if (is_ite(t)) {
      switch (f.stage) {
        case 0:
          f.c = t->get_child(0);
          if (assumed_.find(f.c) == assumed_.end()) {
            f.stage = 1;
            enter(f.c);
            continue;
          }
          f.stage = 2;
          continue;
        case 1:
          f.c = ret;
          f.stage = 2;
          continue;
        case 2:
          if (assumed_.find(f.c) != assumed_.end()) {
            ++count;
            f.stage = 3;
          } else {
            assumed_.insert(f.c);
            f.stage = 4;
          }
          enter(t->get_child(1));
          continue;
        case 3:
          if (!ret_kept) finished_.insert(ret);
          frames.pop_back();
          continue;
        default: {
          assumed_.erase(f.c);
          const Term_* r = tm_->make_term_ite(f.c, ret, t->get_child(2));
          frames.pop_back();
          ret = r;
          ret_kept = true;
          continue;
        }
      }
    }
    if (f.stage == 1) {
      images.push_back(ret);
      f.any = f.any || ret_kept;
    }
    if (f.i < t->get_arity()) {
      f.stage = 1;
      enter(t->get_child(f.i++));
      continue;
    }
    args_.assign(images.begin() + static_cast<std::ptrdiff_t>(f.base), images.end());
    images.resize(f.base);
    const Term_* r = tm_->do_make_term(t->get_symbol(), args_);
    bool any = f.any;
    if (!any) finished_.insert(r);
    frames.pop_back();
    ret = r;
    ret_kept = any;
  }
  flag = ret_kept;
  return ret;
}

// The rebuild walk. A term is finished exactly when it has an image, so the
// image table is the walk's only mark: a child with an image is not entered,
// and an entry whose term gained an image while it waited is dropped. The
// children are stacked first argument first and rebuilt from the last one
// back, and each term is rebuilt once, after all its children: the terms the
// rebuild makes, and so their identifiers, come in the same order as with the
// generic walker this replaces.
const Term_* TermIteEncoder::do_basic_simplifications(const Term_* f) {
  std::vector<WalkEntry> stack;
  stack.swap(rebuild_walk_);
  stack.clear();
  stack.push_back(WalkEntry{f, false});
  while (!stack.empty()) {
    WalkEntry& e = stack.back();
    const Term_* t = e.t;
    if (simplified(t) != nullptr) {
      stack.pop_back();
      continue;
    }
    if (!e.entered) {
      e.entered = true;
      const size_t below = stack.size();
      for (size_t i = 0, n = t->get_arity(); i < n; ++i) {
        const Term_* c = t->get_child(i);
        if (simplified(c) == nullptr) stack.push_back(WalkEntry{c, false});
      }
      if (stack.size() != below) continue;
    }
    stack.pop_back();
    simplify_node(t);
  }
  stack.swap(rebuild_walk_);
  return simplified(f);
}

const Term_* TermIteEncoder::simplified(const Term_* t) const {
  const size_t id = t->get_id();
  return id < simpl_by_id_.size() ? simpl_by_id_[id] : nullptr;
}

void TermIteEncoder::set_simplified(const Term_* t, const Term_* s) {
  const size_t id = t->get_id();
  if (id >= simpl_by_id_.size()) {
    simpl_by_id_.resize(std::max(id + 1, 2 * simpl_by_id_.size()), nullptr);
  }
  simpl_by_id_[id] = s;
}

const Term_* TermIteEncoder::rebuild_simplified(const Term_* t) {
  size_t n = t->get_arity();
  args_.clear();
  for (size_t i = 0; i < n; ++i) args_.push_back(simplified(t->get_child(i)));
  return tm_->make_term(t->get_symbol(), args_);
}

// The generic walker is used only by the simple conversion of special
// cases; the rebuild has its own walk.
int TermIteEncoder::visit(const Term_* t, bool pre) { return visit_simpl_2(t, pre); }

const Term_* TermIteEncoder::rebuild(const Term_* t,
                                     const hsh::HashMap<const Term_*, const Term_*>& images) {
  size_t n = t->get_arity();
  args_.clear();
  for (size_t i = 0; i < n; ++i) {
    auto it = images.find(t->get_child(i));
    args_.push_back(it == images.end() ? nullptr : it->second);
  }
  return tm_->make_term(t->get_symbol(), args_);
}

// The image of t, whose children all have theirs.
void TermIteEncoder::simplify_node(const Term_* t) {
  poll();
  const Term_* tp = t->get_arity() > 0 ? rebuild_simplified(t) : t;
  if (const Term_* known = simplified(tp); known != nullptr) {
    set_simplified(t, known);
  } else if (is_ite(tp)) {
    const Term_* s = do_trivial_ite_simplifications(tp);
    set_simplified(tp, s);
    set_simplified(t, s);
  } else if (is_bool_valued(tp) && !is_connective_or_const(tp->get_symbol())) {
    const Term_* s = do_simplify_special_case(tp);
    set_simplified(t, s);
  } else {
    set_simplified(t, tp);
  }
}

const Term_* TermIteEncoder::do_trivial_ite_simplifications(const Term_* t) {
  const Term_* c = t->get_child(0);
  const Term_* a = t->get_child(1);
  const Term_* b = t->get_child(2);
  const Term_* n = tm_->make_not(c);
  if (is_ite(a)) {
    const Term_* d = a->get_child(0);
    const Term_* before = t;
    if (d == c) {
      t = tm_->make_term_ite(c, a->get_child(1), b);
    } else if (d == n) {
      t = tm_->make_term_ite(c, a->get_child(2), b);
    }
    if (t != before) {
      if (!is_ite(t)) return t;
      a = t->get_child(1);
    }
  }
  if (is_ite(b)) {
    const Term_* e = b->get_child(0);
    if (e == n) return tm_->make_term_ite(c, a, b->get_child(1));
    if (e == c) return tm_->make_term_ite(c, a, b->get_child(2));
  }
  return t;
}

bool TermIteEncoder::is_constant_leaf(const Term_* u) const {
  const Symbol* s = u->get_symbol();
  return u->get_arity() == 0 &&
         (s == tm_->true_symbol || s == tm_->false_symbol || tm_->is_number(s, nullptr));
}

const Term_* TermIteEncoder::do_simplify_special_case(const Term_* t) {
  if (t->get_arity() != 2) return t;
  const Term_* left = t->get_child(0);
  const Term_* right = t->get_child(1);
  // Nearly every atom has an argument that is neither an if-then-else nor a
  // constant; it is answered here, without the walk's scratch.
  if ((!is_ite(left) && !is_constant_leaf(left)) || (!is_ite(right) && !is_constant_leaf(right))) {
    return t;
  }
  special_work_.assign({left, right});
  special_seen_.clear();
  while (!special_work_.empty()) {
    const Term_* u = special_work_.back();
    special_work_.pop_back();
    if (!special_seen_.insert(u).second) continue;
    if (is_ite(u)) {
      special_work_.push_back(u->get_child(1));
      special_work_.push_back(u->get_child(2));
      continue;
    }
    if (is_constant_leaf(u)) continue;
    return t;
  }
  std::vector<bool> marks;
  {
    TermVisitor<TermIteEncoder> walk(*this, true, &marks);
    walk.visit(t, false);
  }
  return conv_map_.find(t)->second;
}

int TermIteEncoder::visit_simpl_2(const Term_* t, bool pre) {
  auto it = conv_map_.find(t);
  if (it != conv_map_.end() && it->second != nullptr) return 1;
  if (pre) {
    if (!can_use_simple_conversion(t)) return 2;
    const Term_* r = do_simple_conversion(t);
    conv_map_[t] = r;
    return 1;
  }
  poll();
  const Term_* r = rebuild(t, conv_map_);
  conv_map_[t] = r;
  return 2;
}

bool TermIteEncoder::can_use_simple_conversion(const Term_* t) {
  const Symbol* s = t->get_symbol();
  return is_bool_valued(t) && !is_connective_or_const(s) && t->get_arity() == 2 &&
         tm_->is_interpreted(s);
}

const Term_* TermIteEncoder::do_simple_conversion(const Term_* t) {
  if (t->get_arity() != 2) return t;
  auto it = conv_map_.find(t);
  if (it != conv_map_.end()) return it->second;
  return do_simple_conversion(t, t->get_child(0), t->get_child(1));
}

// The predicate of p over a and b, pushed through the if-then-else trees of
// a (first) and b. Iterative: a frame per pending (a, b) pair; each distinct
// triple is converted once and cached.
const Term_* TermIteEncoder::do_simple_conversion(const Term_* p, const Term_* a, const Term_* b) {
  const Symbol* pred = p->get_symbol();
  struct Frame {
    const Term_* a;
    const Term_* b;
    int stage;
    bool split_a;
    const Term_* then_result;
  };
  std::vector<Frame> frames{Frame{a, b, 0, false, nullptr}};
  const Term_* ret = nullptr;
  while (!frames.empty()) {
    Frame& f = frames.back();
    if (f.stage == 0) {
      auto hit = conv_cache_.find(SimpleConvKey{pred, f.a, f.b});
      if (hit != conv_cache_.end()) {
        ret = hit->second;
        frames.pop_back();
        continue;
      }
      poll();
      if (is_ite(f.a) || is_ite(f.b)) {
        f.split_a = is_ite(f.a);
        f.stage = 1;
        Frame next = f.split_a ? Frame{f.a->get_child(1), f.b, 0, false, nullptr}
                               : Frame{f.a, f.b->get_child(1), 0, false, nullptr};
        frames.push_back(next);
        continue;
      }
      args_.assign({f.a, f.b});
      ret = tm_->make_term(pred, args_);
      conv_cache_.insert({SimpleConvKey{pred, f.a, f.b}, ret});
      frames.pop_back();
      continue;
    }
    if (f.stage == 1) {
      f.then_result = ret;
      f.stage = 2;
      Frame next = f.split_a ? Frame{f.a->get_child(2), f.b, 0, false, nullptr}
                             : Frame{f.a, f.b->get_child(2), 0, false, nullptr};
      frames.push_back(next);
      continue;
    }
    const Term_* c = f.split_a ? f.a->get_child(0) : f.b->get_child(0);
    ret = make_bool_ite(c, f.then_result, ret);
    conv_cache_.insert({SimpleConvKey{pred, f.a, f.b}, ret});
    frames.pop_back();
  }
  return ret;
}

const Term_* TermIteEncoder::make_bool_ite(const Term_* c, const Term_* x, const Term_* y) {
  if (x == y) return x;
  if (x == tm_->true_term && y == tm_->false_term) return c;
  if (x == tm_->false_term && y == tm_->true_term) return tm_->make_not(c);
  if (y->get_symbol() == tm_->not_symbol && y->get_child(0) == x) return tm_->make_iff(c, x);
  if (x->get_symbol() == tm_->not_symbol && x->get_child(0) == y) {
    return tm_->make_not(tm_->make_iff(c, y));
  }
  const Term_* otherwise = tm_->make_and(tm_->make_not(c), y);
  return tm_->make_or(tm_->make_and(c, x), otherwise);
}

}  // namespace zelk
