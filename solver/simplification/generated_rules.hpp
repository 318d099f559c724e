#pragma once
// The generated bit-vector rewrite rules.
//
// Every rule is a class of its own, GeneratedRewriteRule_ followed by a name
// rendered from its signature, written at build time by gen_rewrite_rules.py
// from the table rewrite_rules.tsv (one line per rule: set, position,
// applicant, group, division-by-zero flag, class suffix, signature). A rule
// holds no state and recognises one pattern at the root of a term; the
// normaliser it is registered with owns and deletes it.
//
// Two sets come from the table: the standard set of the construction-time
// simplifier (179 rules) and the bit-vector family of the preprocessing
// normaliser (36 rules). Each is produced by position, from 1, in the order in
// which it must be registered; the normaliser tries the rules of one operator
// in registration order.

#include <cstddef>

#include "solver/base/configuration.hpp"
#include "solver/simplification/term_normalizer.hpp"

namespace zelk {

inline constexpr std::size_t standard_rewrite_rule_count = 179;
inline constexpr std::size_t preprocessing_bv_rewrite_rule_count = 36;

// A new rule object of the standard set at `position` (1 to 179), or null.
TermNormalizer::norm_fun* make_standard_rewrite_rule(std::size_t position);

// A new rule object of the preprocessing bit-vector family at `position`
// (1 to 36), or null. The rules valid only under the hardware semantics of
// division by zero read `bv->div_by_zero_mode` each time they are tried, so
// the record must outlive them.
TermNormalizer::norm_fun* make_preprocessing_bv_rewrite_rule(std::size_t position,
                                                             const Configuration::Theory::Bv* bv);

}  // namespace zelk
