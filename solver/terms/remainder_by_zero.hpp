#pragma once
// The function behind a remainder by zero.
//
// SMT-LIB leaves (mod x 0) unspecified: it is some function of the dividend
// alone, the same wherever it occurs. The reader writes a remainder whose
// divisor may be zero with this function of the solver's own (a leading full
// stop, which no caller's declaration may take). Its meaning belongs to no
// one environment, so a copy into another term manager takes that one's
// function, and the printers write its application as (mod x 0), which reads
// back as the same function.

#include <cstring>

#include "solver/terms/term_manager.hpp"

namespace zelk {

inline constexpr const char* kRemainderByZeroName = ".uf.mod_by_zero";

inline const Symbol* remainder_by_zero_symbol(TermManager* tm) {
  return tm->signature->add_symbol(kRemainderByZeroName,
                                   tm->get_function_type({tm->int_type}, tm->int_type));
}

inline bool is_remainder_by_zero(const Symbol* s) {
  return s->get_arity() == 1 && std::strcmp(s->get_name(), kRemainderByZeroName) == 0;
}

}  // namespace zelk
