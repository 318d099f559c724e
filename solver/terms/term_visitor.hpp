#pragma once
// The generic walker over the term DAG.
//
// The walk is iterative (an explicit stack), so deep terms cost heap memory,
// not machine stack. The callback is called twice per term: before its
// children (pre-order) and after them (post-order). Two bits per term
// identifier record which terms are finished ("done", bit 2*id) and which are
// pending ("on stack", bit 2*id+1), so that with use_cache a term shared by
// many parents is handled once. Children are pushed first argument first, so
// they are walked from the last argument to the first.
//
// Callback codes: 0 stops the whole walk at once; 1 in pre-order skips the
// children (the post-visit follows at once); anything else descends.
//
// The walk stack is kept between walks: the preprocessing passes walk every
// asserted clause separately, and a fresh stack per walk was one allocation
// and one release per clause. A callback that starts another walk of the
// same visitor gets a stack of its own (the kept one is taken while a walk
// runs).

#include <algorithm>
#include <vector>

#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class TermVisitorCallback {
 public:
  virtual ~TermVisitorCallback() = default;
  virtual int visit(const Term_* t, bool preorder) {
    (void)t;
    (void)preorder;
    return 2;
  }
};

template <class Callback>
class TermVisitor {
 public:
  TermVisitor(Callback& callback, bool use_cache, std::vector<bool>* external_cache = nullptr)
      : callback_(callback),
        use_cache_(use_cache),
        cache_(external_cache != nullptr ? external_cache : &own_cache_) {}

  void visit(const Term_* root, bool clean) {
    CacheCleaner cleaner{clean, cache_, &visited_};
    StackLease lease(spare_stack_);
    std::vector<const Term_*>& stack = lease.stack;
    bits_ = cache_->size();
    stack.push_back(root);
    while (!stack.empty()) {
      const Term_* t = stack.back();
      uint64_t id = t->get_id();
      if (use_cache_ && test(2 * id)) {
        stack.pop_back();
        continue;
      }
      if (test(2 * id + 1)) {
        if (!post_visit(stack)) {
          return;
        }
        continue;
      }
      int r = callback_.visit(t, true);
      bits_ = cache_->size();
      set(2 * id + 1);
      visited_.push_back(t);
      if (r == 0) {
        return;
      }
      bool pushed = false;
      if (r != 1) {
        size_t n = t->get_arity();
        for (size_t i = 0; i < n; ++i) {
          const Term_* c = t->get_child(i);
          if (use_cache_ && test(2 * c->get_id())) {
            continue;
          }
          stack.push_back(c);
          pushed = true;
        }
      }
      if (!pushed) {
        if (!post_visit(stack)) {
          return;
        }
      }
    }
  }

  const std::vector<const Term_*>& get_visited() const { return visited_; }
  const std::vector<bool>& get_cache() const { return *cache_; }

 private:
  struct CacheCleaner {
    bool clean;
    std::vector<bool>* cache;
    std::vector<const Term_*>* visited;
    ~CacheCleaner() {
      if (!clean) {
        return;
      }
      for (const Term_* t : *visited) {
        size_t i = 2 * t->get_id();
        if (i + 1 < cache->size()) {
          (*cache)[i] = false;
          (*cache)[i + 1] = false;
        }
      }
      visited->clear();
    }
  };

  // Takes the kept stack for one walk and gives it back emptied, on every
  // way out of the walk.
  struct StackLease {
    explicit StackLease(std::vector<const Term_*>& spare) : spare(spare) { stack.swap(spare); }
    ~StackLease() {
      stack.clear();
      if (stack.capacity() > spare.capacity()) stack.swap(spare);
    }
    StackLease(const StackLease&) = delete;
    StackLease& operator=(const StackLease&) = delete;
    std::vector<const Term_*>& spare;
    std::vector<const Term_*> stack;
  };

  // Post-visit of the term on top of the stack; false when the walk stops.
  bool post_visit(std::vector<const Term_*>& stack) {
    const Term_* t = stack.back();
    stack.pop_back();
    int r = callback_.visit(t, false);
    bits_ = cache_->size();
    uint64_t id = t->get_id();
    if (use_cache_) {
      set(2 * id);
    } else {
      (*cache_)[2 * id + 1] = false;
    }
    return r != 0;
  }

  // bits_ is the size of the marks as last seen: a bit vector computes its
  // size from two words and an offset, and the walk asks it several times per
  // term. Only a callback (through a walk of its own over the same marks) or
  // set() can change the size, so it is read again after each of those.
  bool test(size_t i) const { return i < bits_ && (*cache_)[i]; }

  void set(size_t i) {
    if (i >= bits_) {
      size_t wanted = std::max((i | 1) + 1, 2 * bits_);
      cache_->resize(wanted, false);
      bits_ = wanted;
    }
    (*cache_)[i] = true;
  }

  Callback& callback_;
  bool use_cache_;
  std::vector<bool> own_cache_;
  std::vector<bool>* cache_;
  size_t bits_ = 0;
  std::vector<const Term_*> visited_;
  std::vector<const Term_*> spare_stack_;
};

// Whether some subterm of `root` (itself included) satisfies `pred`. Each
// shared subterm is tested once; the visited set grows with the term, not
// with the manager, so it suits tests made per atom.
template <class Pred>
bool any_subterm(const Term_* root, Pred&& pred) {
  std::vector<const Term_*> stack{root};
  hsh::HashSet<const Term_*> seen;
  while (!stack.empty()) {
    const Term_* t = stack.back();
    stack.pop_back();
    if (!seen.insert(t).second) continue;
    if (pred(t)) return true;
    for (size_t i = 0, n = t->get_arity(); i < n; ++i) stack.push_back(t->get_child(i));
  }
  return false;
}

}  // namespace zelk
