#pragma once
// Fresh symbols of the preprocessing stages.
//
// Preprocessing names the constants and functions it introduces with a
// leading full stop, which user symbols cannot take, so they never clash with
// a user's names. The name alone identifies the symbol: declaring a name that
// already exists with the same sort returns the existing symbol, so one
// encoded term always gets the same fresh constant; the same name with
// another sort is the signature's error.

#include <string>

#include "solver/terms/term_manager.hpp"

namespace zelk {

inline const Symbol* declare_internal_symbol(TermManager* tm, const std::string& name,
                                             const Type* type) {
  return tm->signature->add_symbol(name.c_str(), type);
}

}  // namespace zelk
