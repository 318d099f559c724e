// Clause blocks and the clause arena of the SAT engine.
//
// A clause is one block of 32-bit words in the engine's arena, named by its
// 32-bit offset (`CRef`), so that a watch is two words and clauses of one
// search sit next to each other in memory. With n literals the block is:
//
//   word 0        size (bits 0-23, at most 2^24 - 1) and the glue byte (24-31)
//   words 1..n    the literals; positions 0 and 1 are the watched ones
//   word n+1      id << 1 | extended
//   word n+2      reference count (bits 0-29), learnt (bit 30), theory (31)
//   word n+3      learnt: activity (float); other: abstraction
//   word n+4      extended only: preprocessor state (0-29) and marks (30-31)
//   word n+5      extended only: backtrack-point variable, -1 for none
//
// The reference count is the only ownership: every list, table or proof node
// that keeps a clause beyond one call holds one reference; watch lists,
// pending lists and reasons hold none. The last release frees the block:
// its words count as garbage until the arena is compacted, which moves the
// live blocks down and tells every holder where its clause went. The arena's
// base moves when it grows, so a `Clause&` is valid only until the next
// allocation.
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>

#include "solver/base/realloc_vector.hpp"
#include "solver/terms/literals.hpp"

namespace zelk::dpll {

using CRef = std::uint32_t;
inline constexpr CRef CRef_Undef = 0xFFFFFFFFu;

inline constexpr std::uint32_t max_clause_size = 16777215u;

class Clause {
 public:
  Clause() = delete;
  Clause(const Clause&) = delete;

  std::uint32_t size() const { return w_[0] & 0xFFFFFFu; }
  std::uint32_t lbd() const { return w_[0] >> 24; }
  void set_lbd(std::uint32_t g) { w_[0] = (w_[0] & 0xFFFFFFu) | ((g > 255 ? 255u : g) << 24); }

  Lit& operator[](std::uint32_t i) { return lits()[i]; }
  Lit operator[](std::uint32_t i) const { return lits()[i]; }
  Lit* begin() { return lits(); }
  Lit* end() { return lits() + size(); }
  const Lit* begin() const { return lits(); }
  const Lit* end() const { return lits() + size(); }

  std::int32_t id() const { return static_cast<std::int32_t>(w_[size() + 1]) >> 1; }
  bool extended() const { return (w_[size() + 1] & 1u) != 0; }

  std::uint32_t refs() const { return w_[size() + 2] & 0x3FFFFFFFu; }
  bool learnt() const { return (w_[size() + 2] & (1u << 30)) != 0; }
  bool theory() const { return (w_[size() + 2] & (1u << 31)) != 0; }
  void set_theory(bool t) {
    std::uint32_t& r = w_[size() + 2];
    r = t ? (r | (1u << 31)) : (r & ~(1u << 31));
  }
  void inc_refs() { ++w_[size() + 2]; }
  // Returns the count left.
  std::uint32_t dec_refs() { return --w_[size() + 2] & 0x3FFFFFFFu; }

  float activity() const {
    float f;
    std::memcpy(&f, &w_[size() + 3], sizeof f);
    return f;
  }
  void set_activity(float f) { std::memcpy(&w_[size() + 3], &f, sizeof f); }
  std::uint32_t abstraction() const { return w_[size() + 3]; }
  // The OR of 1 << (var mod 32) over the literals, leaving out `skip_var`.
  void compute_abstraction(int skip_var = -1);

  std::uint32_t state() const { return w_[size() + 4] & 0x3FFFFFFFu; }
  std::uint32_t state_word() const { return w_[size() + 4]; }
  void set_state_word(std::uint32_t s) { w_[size() + 4] = s; }
  // Rewrites the state code and keeps the two mark bits.
  void set_state(std::uint32_t code) {
    std::uint32_t& s = w_[size() + 4];
    s = (s & 0xC0000000u) | code;
  }
  bool queued_mark() const { return (w_[size() + 4] >> 31) != 0; }
  void set_queued_mark(bool on) {
    std::uint32_t& s = w_[size() + 4];
    s = on ? (s | 0x80000000u) : (s & 0x7FFFFFFFu);
  }
  std::int32_t btvar() const { return extended() ? static_cast<std::int32_t>(w_[size() + 5]) : -1; }
  void set_btvar(std::int32_t v) { w_[size() + 5] = static_cast<std::uint32_t>(v); }

  std::uint32_t words() const { return size() + (extended() ? 6u : 4u); }

  // Takes literal i out in place: the literals after it and the words behind
  // the literals move down one word. The block ends one word earlier.
  void remove_literal(std::uint32_t i) {
    std::uint32_t total = words();
    std::memmove(w_ + 1 + i, w_ + 2 + i, (total - 2 - i) * sizeof(std::uint32_t));
    w_[0] = (w_[0] & 0xFF000000u) | (size() - 1);
  }

 private:
  Lit* lits() { return reinterpret_cast<Lit*>(w_ + 1); }
  const Lit* lits() const { return reinterpret_cast<const Lit*>(w_ + 1); }

  std::uint32_t w_[1];
};

class ClauseArena {
 public:
  ClauseArena() = default;
  ClauseArena(const ClauseArena&) = delete;
  ClauseArena& operator=(const ClauseArena&) = delete;

  // A new block laid out as above with one reference, glue 0, state 0 and no
  // backtrack variable. Raises zelk::Exception "max clause size exceeded
  // (size: n, max: 16777215)" past the literal limit.
  CRef alloc(bool extended, std::int32_t id, const Lit* lits, std::size_t n, bool learnt,
             bool theory);

  Clause& operator[](CRef r) { return *reinterpret_cast<Clause*>(mem_.data() + r); }
  const Clause& operator[](CRef r) const {
    return *reinterpret_cast<const Clause*>(mem_.data() + r);
  }

  void keep(CRef r) { (*this)[r].inc_refs(); }
  // Drops one reference; the block becomes garbage with the last one.
  void release(CRef r) {
    Clause& c = (*this)[r];
    if (c.dec_refs() == 0) wasted_ += c.words();
  }

  std::size_t size() const { return mem_.size(); }
  void reserve(std::size_t words) { mem_.capacity_at_least(words); }
  std::size_t wasted() const { return wasted_; }
  // Words left behind inside live blocks (a strengthened clause's tail).
  void note_wasted(std::size_t words) { wasted_ += words; }
  std::size_t capacity_bytes() const { return mem_.capacity() * sizeof(std::uint32_t); }

  // Compaction: the holders move each of their clauses with `relocate` into
  // a fresh arena `to`; a block moved once forwards later holders to its new
  // place. Afterwards the fresh arena replaces this one (`take`).
  CRef relocate(CRef r, ClauseArena& to);
  void take(ClauseArena& from);

 private:
  ReallocVector<std::uint32_t> mem_;
  std::size_t wasted_ = 0;
};

// Stream adaptor for a clause: C12LT(~3 5 S:A L:-1 lrnt:1).
struct outclause {
  const Clause& clause;
  explicit outclause(const Clause& c) : clause(c) {}
};
std::ostream& operator<<(std::ostream& os, const outclause& c);

}  // namespace zelk::dpll
