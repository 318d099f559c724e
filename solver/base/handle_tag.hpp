#pragma once
// Kinds of the C interface's handles. Most handles are tickets that the
// interface's handle register maps to their record and kind. Declarations
// and types are the symbol's or sort's own address instead (they are made
// and read too often for a lookup), so a symbol and a sort carry a word
// naming their kind as their first member, which the interface checks
// before it reads anything else of the object: a live handle of one kind
// passed as another is refused, naming both kinds.
//
// A term is two words, its identifier and its symbol's address, and carries
// no kind word (a term more would cost memory on every term). Neither word
// can ever look like a kind word: kind words have 0x7a6c in their top
// sixteen bits, which is no address a program is given (not canonical) and
// far beyond any identifier. So an object whose first word is no kind word
// is taken for a term.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelk {

enum class HandleKind : std::uint64_t {
  kConfig = 0x7a6c'4b00'0000'0001,
  kEnv = 0x7a6c'4b00'0000'0002,
  kDecl = 0x7a6c'4b00'0000'0003,
  kType = 0x7a6c'4b00'0000'0004,
  kModel = 0x7a6c'4b00'0000'0005,
  kModelIterator = 0x7a6c'4b00'0000'0006,
  kProofManager = 0x7a6c'4b00'0000'0007,
  kProof = 0x7a6c'4b00'0000'0008,
  kDpllCallback = 0x7a6c'4b00'0000'0009,
  kObjective = 0x7a6c'4b00'0000'000a,
  kObjectiveIterator = 0x7a6c'4b00'0000'000b,
  kParetoHandler = 0x7a6c'4b00'0000'000c,
  kMaxSatEngine = 0x7a6c'4b00'0000'000d,
};

// The kind word an object holds as its first member.
class HandleTag {
 public:
  explicit constexpr HandleTag(HandleKind kind) : word_(static_cast<std::uint64_t>(kind)) {}
  constexpr std::uint64_t word() const { return word_; }

 private:
  std::uint64_t word_;
};
static_assert(sizeof(HandleTag) == sizeof(std::uint64_t), "one word");

// The word `offset` bytes into the object at `p`, read as bytes.
inline std::uint64_t handle_word(const void* p, std::size_t offset) {
  std::uint64_t word;
  std::memcpy(&word, static_cast<const char*>(p) + offset, sizeof(word));
  return word;
}

inline bool is_handle_kind_word(std::uint64_t word) { return (word >> 48) == 0x7a6c; }

// Whether the object at `p` (not null) starts with the kind word of `kind`.
inline bool has_handle_kind(const void* p, HandleKind kind) {
  return handle_word(p, 0) == static_cast<std::uint64_t>(kind);
}

// Whether the object at `p` (not null) starts with no kind word: a term.
inline bool has_no_handle_kind(const void* p) { return !is_handle_kind_word(handle_word(p, 0)); }

}  // namespace zelk
