#include "solver/terms/term.hpp"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "solver/base/hash.hpp"

namespace zelk {

namespace {

void append_term(std::string& out, const Term_* t) {
  // Iterative: deep terms must not exhaust the machine stack.
  struct Frame {
    const Term_* t;
    size_t next;
  };
  std::vector<Frame> stack{{t, 0}};
  while (!stack.empty()) {
    Frame& f = stack.back();
    size_t n = f.t->get_arity();
    if (n == 0) {
      out += f.t->get_symbol()->get_name();
      stack.pop_back();
      continue;
    }
    if (f.next == 0) {
      out += '(';
      out += f.t->get_symbol()->get_name();
    }
    if (f.next == n) {
      out += ')';
      stack.pop_back();
      continue;
    }
    out += ' ';
    const Term_* c = f.t->get_child(f.next++);
    stack.push_back({c, 0});
  }
}

}  // namespace

std::string Term_::to_str() const {
  std::string out;
  append_term(out, this);
  return out;
}

std::string Term_::to_shallow_str() const {
  size_t n = get_arity();
  if (n == 0) {
    return symbol_->get_name();
  }
  std::string out = "(";
  out += symbol_->get_name();
  for (size_t i = 0; i < n; ++i) {
    out += " _";
  }
  out += ')';
  return out;
}

namespace {

// The hash of a symbol applied to `n` children, from the symbol's identifier
// and the identifiers that `child_id(i)` gives.
template <typename ChildId>
inline uint64_t application_hash(const Symbol* symbol, size_t n, ChildId child_id) {
  uint64_t h = hash_combine(0, symbol->get_id());
  for (size_t i = 0; i < n; ++i) {
    h = hash_combine(h, child_id(i));
  }
  return h;
}

// Children of one bank are equal exactly when they are the same term.
inline bool same_application(const Term_* t, const Symbol* symbol, const Term_* const* children,
                             size_t n) {
  if (t->get_symbol() != symbol) return false;
  for (size_t i = 0; i < n; ++i) {
    if (t->get_child(i) != children[i]) return false;
  }
  return true;
}

constexpr unsigned kInitialSlotBits = 6;
// Slots are at most this full (in sixteenths) before the table doubles.
constexpr size_t kMaxLoadSixteenths = 11;
constexpr size_t kHugePageBytes = size_t{2} << 20;

// A zeroed array of slots. A large one is aligned to, and asks the system
// for, huge pages: its accesses are random, and with small pages nearly
// every one would also miss the address translation cache.
TermBank::Slot* new_slot_array(size_t n) {
  const size_t bytes = n * sizeof(TermBank::Slot);
  void* p = nullptr;
  if (bytes >= kHugePageBytes) {
    p = std::aligned_alloc(kHugePageBytes, bytes);
#ifdef MADV_HUGEPAGE
    if (p != nullptr) madvise(p, bytes, MADV_HUGEPAGE);
#endif
  } else {
    p = std::malloc(bytes);
  }
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  std::memset(p, 0, bytes);
  return static_cast<TermBank::Slot*>(p);
}

}  // namespace

uint64_t TermBank::Term_hash::operator()(const Term_* t) const {
  return application_hash(t->get_symbol(), t->get_arity(),
                          [t](size_t i) { return t->get_child(i)->get_id(); });
}

bool TermBank::Term_eq::operator()(const Term_* a, const Term_* b) const {
  if (a->get_symbol() != b->get_symbol()) {
    return false;
  }
  size_t n = a->get_arity();
  for (size_t i = 0; i < n; ++i) {
    if (a->get_child(i)->get_id() != b->get_child(i)->get_id()) {
      return false;
    }
  }
  return true;
}

TermBank::TermBank()
    : pool0_(1024, 1.0f, 0),
      pool1_(1024, 1.0f, 0),
      pool2_(1024, 1.0f, 0),
      pool3_(1024, 1.0f, 0),
      next_id_(1) {
  resize(kInitialSlotBits, false);
}

// The pools release their chunks as a whole: only the heap blocks are freed
// one by one, without reading any other term.
TermBank::~TermBank() {
  for (const Term_* t : heap_terms_) {
    std::free(const_cast<Term_*>(t));
  }
  std::free(slots_);
}

void* TermBank::take_block(size_t arity) {
  switch (arity) {
    case 0: return pool0_.allocate();
    case 1: return pool1_.allocate();
    case 2: return pool2_.allocate();
    case 3: return pool3_.allocate();
    default: {
      void* p = std::malloc(sizeof(Term_) + arity * sizeof(void*));
      if (p == nullptr) {
        throw std::bad_alloc();
      }
      return p;
    }
  }
}

void TermBank::give_back(const Term_* t) {
  void* p = const_cast<Term_*>(t);
  switch (t->get_arity()) {
    case 0: pool0_.release(p); break;
    case 1: pool1_.release(p); break;
    case 2: pool2_.release(p); break;
    case 3: pool3_.release(p); break;
    default: std::free(p); break;
  }
}

// The multiplication spreads every bit of the hash over the top bits, which
// pick the slot.
size_t TermBank::home_of(uint64_t hash) const {
  return static_cast<size_t>((hash * 0x9E3779B97F4A7C15ull) >> shift_);
}

void TermBank::resize(unsigned bits, bool keep) {
  const size_t n = size_t{1} << bits;
  Slot* fresh = new_slot_array(n);
  Slot* old = slots_;
  const size_t old_n = slots_ == nullptr ? 0 : mask_ + 1;
  slots_ = fresh;
  mask_ = n - 1;
  shift_ = 64 - bits;
  grow_at_ = n / 16 * kMaxLoadSixteenths;
  if (keep) {
    for (size_t i = 0; i < old_n; ++i) {
      if (old[i].term == nullptr) continue;
      size_t j = home_of(old[i].hash);
      while (slots_[j].term != nullptr) j = (j + 1) & mask_;
      slots_[j] = old[i];
    }
  }
  std::free(old);
}

const Term_* TermBank::make_term(const Symbol* symbol, const Term_* const* children) {
  const size_t n = symbol->get_arity();
  const uint64_t h =
      application_hash(symbol, n, [children](size_t k) { return children[k]->get_id(); });
  size_t i = home_of(h);
  for (;; i = (i + 1) & mask_) {
    const Slot& s = slots_[i];
    if (s.term == nullptr) break;
    if (s.hash == h && same_application(s.term, symbol, children, n)) return s.term;
  }
  if (count_ >= grow_at_) {
    resize(64 - shift_ + 1, true);
    i = home_of(h);
    while (slots_[i].term != nullptr) i = (i + 1) & mask_;
  }
  const bool on_heap = n > 3;
  if (on_heap) heap_terms_.push_back(nullptr);
  Term_* t;
  try {
    t = new (take_block(n)) Term_(next_id_, symbol);
  } catch (...) {
    if (on_heap) heap_terms_.pop_back();
    throw;
  }
  if (on_heap) heap_terms_.back() = t;
  for (size_t k = 0; k < n; ++k) {
    t->set_child(k, children[k]);
  }
  slots_[i] = Slot{h, t};
  ++count_;
  ++next_id_;
  return t;
}

size_t TermBank::remove_unseen(const std::vector<bool>& seen) {
  auto live = [&seen](const Term_* t) { return t->get_id() < seen.size() && seen[t->get_id()]; };
  uint64_t max_live = 0;
  std::vector<const Term_*> dead;
  for (const Term_* t : *this) {
    if (live(t)) {
      max_live = std::max(max_live, t->get_id());
    } else {
      dead.push_back(t);
    }
  }
  // The live terms go to a fresh table of the same size (linear probing
  // cannot simply empty a slot); no term is read again once the dead blocks
  // go back.
  Slot* old = slots_;
  const size_t old_n = mask_ + 1;
  slots_ = new_slot_array(old_n);
  for (size_t i = 0; i < old_n; ++i) {
    if (old[i].term == nullptr || !live(old[i].term)) continue;
    size_t j = home_of(old[i].hash);
    while (slots_[j].term != nullptr) j = (j + 1) & mask_;
    slots_[j] = old[i];
  }
  std::free(old);
  count_ -= dead.size();
  std::erase_if(heap_terms_, [&live](const Term_* t) { return !live(t); });
  for (const Term_* t : dead) {
    give_back(t);
  }
  next_id_ = max_live + 1;
  return dead.size();
}

}  // namespace zelk
