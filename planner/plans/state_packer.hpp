// Stored states as a few bits per slot.
//
// A search keeps every state it meets, so what it stores per state decides
// its memory: a value node per slot costs 8 bytes where a Boolean needs one
// bit. The packer gives each stored slot a small integer code per value it
// can hold and packs the codes into 64-bit words, as few bits per slot as its
// values need, a slot never straddling two words. The codes of a slot whose
// values the compiled task knows (see CompiledTask::domains) are their places
// in that list; a slot that an open body may set to any value gets 32 bits and
// codes handed out as its values are first met. Either way the numbering
// follows the task and the search, never memory addresses, so nothing that
// hashes or compares stored states depends on where nodes live.
//
// The search works on the packed words: compiled writes carry their codes,
// so a successor's words are its parent's with a few fields overwritten, and
// compiled conditions, goals and the candidate index read codes (see
// PackedConjunctions). The additive, relaxed-plan and max heuristics read the
// words too, and so does the landmark heuristic when its landmarks are slot
// literals. Value nodes are read back (unpacked into a full-width
// SearchState) only for what needs the evaluator: an open body, a goal that
// is no slot conjunction, a heuristic that reads full states.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "planner/expressions/node.hpp"
#include "planner/plans/search_state.hpp"

namespace ruvex {

class StatePacker {
 public:
  // `slots`: the slots a state stores, ascending; `domains`: by slot, the
  // values it can hold, or nothing when any value may come.
  StatePacker(std::vector<std::uint32_t> slots,
              const std::vector<std::optional<std::vector<Node*>>>& domains);

  // Words per stored state.
  std::size_t words() const { return words_; }
  // The slots stored, ascending; a field is a place in this list.
  const std::vector<std::uint32_t>& slots() const { return slots_; }

  // The code of `value` in field `k`, numbering it when the field takes any
  // value and meets it first.
  std::uint32_t code(std::size_t k, Node* value);
  // The code of `value` in field `k` without numbering it: nothing when the
  // field never holds it (or, numbering values as met, has not met it yet).
  std::optional<std::uint32_t> find(std::size_t k, Node* value) const;
  Node* value(std::size_t k, std::uint32_t code) const { return fields_[k].values[code]; }

  void set(std::uint64_t* packed, std::size_t k, std::uint32_t code) const {
    const Field& f = fields_[k];
    std::uint64_t& w = packed[f.word];
    w = (w & ~(f.mask << f.shift)) | (static_cast<std::uint64_t>(code) << f.shift);
  }
  // The bits of field `k`: every code it gives is below 2^bits.
  std::uint32_t bits(std::size_t k) const {
    return static_cast<std::uint32_t>(std::popcount(fields_[k].mask));
  }
  // Where field `k` sits: its code is (packed[word] >> shift) & mask.
  struct Place {
    std::uint32_t word, shift;
    std::uint64_t mask;
  };
  Place place(std::size_t k) const { return {fields_[k].word, fields_[k].shift, fields_[k].mask}; }
  // Field `k` numbers values as they are met (any value may come); else its
  // codes are the places in its fixed list of value_count(k) values.
  bool open(std::size_t k) const { return fields_[k].any; }
  std::size_t value_count(std::size_t k) const { return fields_[k].values.size(); }
  std::uint32_t get(const std::uint64_t* packed, std::size_t k) const {
    const Field& f = fields_[k];
    return static_cast<std::uint32_t>((packed[f.word] >> f.shift) & f.mask);
  }

  // Every stored slot of `state` into `packed` (words() words).
  void pack(const SearchState& state, std::uint64_t* packed);
  // Every stored slot of `packed` into `state`.
  void unpack(const std::uint64_t* packed, SearchState& state) const {
    for (std::size_t k = 0; k < fields_.size(); ++k)
      state.override_slot(slots_[k], value(k, get(packed, k)));
  }

 private:
  struct Field {
    std::uint32_t word = 0;
    std::uint32_t shift = 0;
    std::uint64_t mask = 0;
    bool any = false;  // codes numbered as values are met
    std::vector<Node*> values;
    // Value -> code, for an `any` field and a field of many values (a few
    // are found faster by a scan).
    std::unordered_map<Node*, std::uint32_t, NodePtrHash> codes;
  };
  std::vector<std::uint32_t> slots_;
  std::vector<Field> fields_;
  std::size_t words_ = 0;
};

// Field `field` holds the value of code `code`.
struct FieldTest {
  std::uint32_t field, code;
};
// A conjunction of field tests; `never` when it holds in no state.
struct FieldConjunction {
  bool never = false;
  std::vector<FieldTest> tests;
};

// Many conjunctions of field tests read straight off a state's words: per
// word a conjunction tests, the bits of its fields there and the codes they
// must hold, so a conjunction over a state of a word or two is one or two
// mask-and-compares. Stored flat, conjunction after conjunction.
class PackedConjunctions {
 public:
  PackedConjunctions() = default;
  // Nothing in `list` stands for a conjunction of no tests.
  PackedConjunctions(const StatePacker& packer,
                     const std::vector<std::optional<FieldConjunction>>& list);

  std::size_t size() const { return never_.size(); }
  bool holds(std::size_t i, const std::uint64_t* packed) const {
    if (never_[i] != 0) return false;
    for (std::uint32_t k = begin_[i]; k < begin_[i + 1]; ++k)
      if ((packed[tests_[k].word] & tests_[k].mask) != tests_[k].bits) return false;
    return true;
  }

 private:
  struct WordTest {
    std::uint32_t word;
    std::uint64_t mask, bits;
  };
  std::vector<WordTest> tests_;
  std::vector<std::uint32_t> begin_{0};  // conjunction i: tests_[begin_[i], begin_[i + 1])
  std::vector<std::uint8_t> never_;
};

}  // namespace ruvex
