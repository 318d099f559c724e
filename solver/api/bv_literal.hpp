#pragma once
// Bit-vector literals written in base 2 or 16.
//
// The digits come most significant first, without a prefix; the value is
// exact for any number of digits and becomes a numeral of the given width
// through the term manager, whose checks decide whether it fits. The empty
// digit string is 0.

#include <cstddef>
#include <string>

namespace zelk {

class Term_;
class TermManager;

// The numeral of `width` bits that `digits` denote in `base` (2 or 16);
// another base, or a character that is no digit of the base, is refused.
const Term_* make_bv_literal(TermManager& tm, const std::string& digits, size_t width, int base);

}  // namespace zelk
