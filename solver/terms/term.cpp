/*
 * Renders terms as text and keeps the unique table in which equal applications are one object.
 * make_term builds a candidate in a block from take_block and offers it to terms_; a new term gets
 * the next identifier, a duplicate's block goes back and the existing term is returned. Hashing
 * and equality read the symbol and the children's identifiers, so children must be in the bank
 * before their parent. give_back finds a block's pool through the arity of the term's symbol, so
 * symbols must outlive the terms that use them.
 */
#include "solver/terms/term.hpp"

#include <algorithm>
#include <cstdlib>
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
    // The index moves on before the push, because push_back may move the frames and leave f
    // dangling.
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

uint64_t TermBank::Term_hash::operator()(const Term_* t) const {
  uint64_t h = hash_combine(0, t->get_symbol()->get_id());
  size_t n = t->get_arity();
  for (size_t i = 0; i < n; ++i) {
    h = hash_combine(h, t->get_child(i)->get_id());
  }
  return h;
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
      next_id_(1) {}

TermBank::~TermBank() {
  std::vector<const Term_*> all;
  all.reserve(terms_.size());
  for (const Term_* t : terms_) {
    all.push_back(t);
  }
  // The table is emptied before any block goes back, so it never refers to a released term.
  terms_.clear();
  for (const Term_* t : all) {
    give_back(t);
  }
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

const Term_* TermBank::make_term(const Symbol* symbol, const Term_* const* children) {
  size_t n = symbol->get_arity();
  Term_* candidate = new (take_block(n)) Term_(0, symbol);
  for (size_t i = 0; i < n; ++i) {
    candidate->set_child(i, children[i]);
  }
  std::pair<TermTable::iterator, bool> r;
  try {
    r = terms_.insert(candidate);
  } catch (...) {
    give_back(candidate);
    throw;
  }
  if (!r.second) {
    give_back(candidate);
    return *r.first;
  }
  // Setting the identifier after insertion keeps the table valid, since neither the hash nor the
  // equality reads a term's own identifier, only those of its children.
  candidate->id_ = next_id_++;
  return candidate;
}

size_t TermBank::remove_unseen(const std::vector<bool>& seen) {
  uint64_t max_live = 0;
  std::vector<const Term_*> dead;
  for (const Term_* t : terms_) {
    uint64_t id = t->get_id();
    // An identifier beyond the end of seen counts as unseen, so a short vector removes the newest
    // terms.
    if (id < seen.size() && seen[id]) {
      if (id > max_live) {
        max_live = id;
      }
    } else {
      dead.push_back(t);
    }
  }
  // Parents before children: unlinking a dead term reads its children's ids,
  // so no child's block may be reused before its dead parents are unlinked.
  std::sort(dead.begin(), dead.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() > b->get_id(); });
  for (const Term_* t : dead) {
    terms_.erase(t);
    give_back(t);
  }
  // Identifiers above the largest survivor are used again: survivors 1, 2 and 5 make the next term
  // 6, and no survivors make it 1. Anything a caller stored under a dead term's identifier must be
  // dropped.
  next_id_ = max_live + 1;
  return dead.size();
}

}  // namespace zelk
