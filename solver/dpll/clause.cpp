/*
 * Writes clause blocks into the arena, moves them during compaction and prints them. A new block
 * is appended at the end and starts with one reference, which belongs to the caller. In a
 * compaction the holders call relocate with a fresh arena: the first call for a block copies it
 * and leaves a forward behind, later calls follow that forward, and take finally swaps the fresh
 * storage in.
 */
#include "solver/dpll/clause.hpp"

#include "solver/base/exception.hpp"

namespace zelk {

namespace dpll {

std::ostream& operator<<(std::ostream& os, outlit l) {
  if (sign(l.lit)) os << '~';
  return os << var(l.lit);
}

// Variables 32 apart share a bit: 3 and 35 both set bit 3. A missing bit therefore proves a
// variable absent, while a set bit proves nothing.
void Clause::compute_abstraction(int skip_var) {
  std::uint32_t abs = 0;
  for (Lit l : *this)
    if (var(l) != skip_var) abs |= 1u << (var(l) & 31);
  w_[size() + 3] = abs;
}

CRef ClauseArena::alloc(bool extended, std::int32_t id, const Lit* lits, std::size_t n, bool learnt,
                        bool theory) {
  if (n > max_clause_size) {
    Exception e("", false);
    e.stream() << "max clause size exceeded (size: " << n << ", max: " << max_clause_size << ")";
    throw e;
  }
  std::size_t words = n + (extended ? 6 : 4);
  std::size_t at = mem_.size();
  if (at + words > 0x7FFFFFFFu) throw std::bad_alloc();  // watches keep one tag bit
  mem_.grow_uninitialised(at + words);
  // Taken only after the growth, which may move the base; for the same reason `lits` must not
  // point into this arena.
  std::uint32_t* w = mem_.data() + at;
  w[0] = static_cast<std::uint32_t>(n);
  if (n != 0) std::memcpy(w + 1, lits, n * sizeof(Lit));
  // Id 12 on an extended clause is stored as 25, and id() shifts it back to 12.
  w[n + 1] = (static_cast<std::uint32_t>(id) << 1) | (extended ? 1u : 0u);
  w[n + 2] = 1u | (learnt ? 1u << 30 : 0u) | (theory ? 1u << 31 : 0u);
  Clause& c = *reinterpret_cast<Clause*>(w);
  if (learnt)
    c.set_activity(0.0f);
  else
    c.compute_abstraction();
  if (extended) {
    w[n + 4] = 0;
    w[n + 5] = static_cast<std::uint32_t>(-1);
  }
  return static_cast<CRef>(at);
}

CRef ClauseArena::relocate(CRef r, ClauseArena& to) {
  Clause& c = (*this)[r];
  std::uint32_t n = c.size();
  std::uint32_t* w = mem_.data() + r;
  // A moved block keeps its size word; its reference word is set to zero and
  // word 1 forwards to the new place. Live blocks never have zero references.
  if ((w[n + 2] & 0x3FFFFFFFu) == 0) return w[1];
  std::uint32_t words = c.words();
  std::size_t at = to.mem_.size();
  to.mem_.grow_uninitialised(at + words);
  std::memcpy(to.mem_.data() + at, w, words * sizeof(std::uint32_t));
  // Cleared only after the copy, so the new block keeps its full count while the old one reads as
  // moved.
  w[n + 2] &= ~0x3FFFFFFFu;
  if (words > 1) w[1] = static_cast<std::uint32_t>(at);
  return static_cast<CRef>(at);
}

void ClauseArena::take(ClauseArena& from) {
  mem_.swap(from.mem_);
  wasted_ = from.wasted_;
  from.mem_.release();
  from.wasted_ = 0;
}

std::ostream& operator<<(std::ostream& os, const outclause& o) {
  const Clause& c = o.clause;
  os << 'C' << c.id();
  if (c.learnt()) os << 'L';
  if (c.theory()) os << 'T';
  os << '(';
  for (std::uint32_t i = 0; i < c.size(); ++i) {
    if (i != 0) os << ' ';
    os << outlit(c[i]);
  }
  os << " S:";
  if (c.extended()) {
    static const char letters[] = {'A', 'N', 'I', 'L', 'D'};
    if (c.state() < 5) os << letters[c.state()];
  } else {
    os << 'A';
  }
  os << " L:" << c.btvar() << " lrnt:" << (c.learnt() ? 1 : 0) << ')';
  return os;
}

}  // namespace dpll
}  // namespace zelk
