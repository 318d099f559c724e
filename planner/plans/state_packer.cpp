/*
 * Packs chosen slots of a search state into 64-bit words as small codes, and turns conjunctions
 * over those fields into one mask-and-bits test per word. A slot with a known domain uses the
 * value's index there as its code; any other slot gets 32 bits and hands out codes as values first
 * appear. Such codes depend on the order of arrival, so packed states and tests only agree when
 * they come from the same packer.
 */
#include "planner/plans/state_packer.hpp"

#include <algorithm>
#include <utility>

#include "planner/foundation/errors.hpp"
#include "planner/model/expression_printer.hpp"

namespace ruvex {

namespace {

// The fewest bits that tell `n` codes apart.
std::uint32_t bits_for(std::size_t n) {
  // Grows until 2^bits reaches n: 5 codes need 3 bits, 8 still 3, 9 need 4. A single code needs
  // none.
  std::uint32_t bits = 0;
  while ((std::size_t{1} << bits) < n) ++bits;
  return bits;
}

}  // namespace

StatePacker::StatePacker(std::vector<std::uint32_t> slots,
                         const std::vector<std::optional<std::vector<Node*>>>& domains)
    : slots_(std::move(slots)), fields_(slots_.size()) {
  // Fields go into words in slot order, a new word where the next field
  // does not fit in the current one.
  std::uint32_t used = 64;
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    Field& f = fields_[k];
    const auto& domain = domains[slots_[k]];
    std::uint32_t bits = 32;
    if (domain) {
      f.values = *domain;
      bits = bits_for(f.values.size());
      // Only domains of more than 8 values get a map; find takes an empty map as the sign to scan.
      // If a value is listed twice, both ways yield its first index.
      if (f.values.size() > 8)
        for (std::size_t c = 0; c < f.values.size(); ++c)
          f.codes.emplace(f.values[c], static_cast<std::uint32_t>(c));
    } else {
      f.any = true;
    }
    // Domains of 5 and 300 values and then an open slot take 3, 9 and 32 bits at shifts 0, 3 and
    // 12; a second open slot would reach 76, so it opens a new word. The test for no words covers
    // a first field of 0 bits, which the sum alone would not catch.
    if (words_ == 0 || used + bits > 64) {
      ++words_;
      used = 0;
    }
    f.word = static_cast<std::uint32_t>(words_ - 1);
    f.shift = used;
    // A field of 0 bits is handled apart because shifting a 64-bit value by 64 is undefined. For 3
    // bits the mask is 7.
    f.mask = bits == 0 ? 0 : (~std::uint64_t{0} >> (64 - bits));
    used += bits;
  }
}

std::uint32_t StatePacker::code(std::size_t k, Node* value) {
  Field& f = fields_[k];
  if (f.any) {
    // The next code is the current number of values, so values[code] remains the inverse of the
    // map.
    auto [it, fresh] = f.codes.try_emplace(value, static_cast<std::uint32_t>(f.values.size()));
    if (fresh) f.values.push_back(value);
    return it->second;
  }
  if (auto c = find(k, value)) return *c;
  // The compiled task lists every value a slot of known values can take.
  InternalError error("A slot took a value the compiled task did not foresee");
  // An unset slot arrives here as null and has no expression to print.
  if (value != nullptr) error << ": " << print_expression(value);
  throw error;
}

std::optional<std::uint32_t> StatePacker::find(std::size_t k, Node* value) const {
  const Field& f = fields_[k];
  if (!f.codes.empty()) {
    auto it = f.codes.find(value);
    if (it != f.codes.end()) return it->second;
    return std::nullopt;
  }
  auto it = std::find(f.values.begin(), f.values.end(), value);
  if (it != f.values.end()) return static_cast<std::uint32_t>(it - f.values.begin());
  return std::nullopt;
}

void StatePacker::pack(const SearchState& state, std::uint64_t* packed) {
  std::fill(packed, packed + words_, 0);
  // Coding a new value in an open slot extends that field's table, so packing can change the
  // packer.
  for (std::size_t k = 0; k < fields_.size(); ++k) set(packed, k, code(k, state.value(slots_[k])));
}

// Merges each conjunction's tests word by word. Code 2 in a 3-bit field at shift 0 and code 5 in
// one at shift 3 become a single test with mask 63 and bits 42.
PackedConjunctions::PackedConjunctions(const StatePacker& packer,
                                       const std::vector<std::optional<FieldConjunction>>& list) {
  std::vector<WordTest> words;
  for (const auto& c : list) {
    bool never = c && c->never;
    words.clear();
    if (c) {
      for (const FieldTest& t : c->tests) {
        const StatePacker::Place p = packer.place(t.field);
        const std::uint64_t mask = p.mask << p.shift;
        const std::uint64_t bits = static_cast<std::uint64_t>(t.code) << p.shift;
        // A code past the field's bits is never held.
        if ((static_cast<std::uint64_t>(t.code) & ~p.mask) != 0) never = true;
        auto it = std::find_if(words.begin(), words.end(),
                               [&](const WordTest& w) { return w.word == p.word; });
        if (it == words.end()) {
          words.push_back({p.word, mask, bits});
          continue;
        }
        // Two tests of one field that ask for different codes never hold
        // together.
        if ((it->mask & mask) != 0 && (it->bits & mask) != bits) never = true;
        it->mask |= mask;
        it->bits |= bits;
      }
    }
    std::sort(words.begin(), words.end(),
              [](const WordTest& a, const WordTest& b) { return a.word < b.word; });
    never_.push_back(never ? 1 : 0);
    // An impossible conjunction stores no tests but still records its flag and end offset, which
    // keeps positions aligned with `list`.
    if (!never) tests_.insert(tests_.end(), words.begin(), words.end());
    begin_.push_back(static_cast<std::uint32_t>(tests_.size()));
  }
}

}  // namespace ruvex
