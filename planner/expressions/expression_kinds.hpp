// The kinds of planning expression, listed once.
//
// RUVEX_EXPRESSION_KINDS(X) calls X(kind, code, walk) for each of the 45
// kinds in the order of their codes: `kind` names the enumerator of
// ExpressionKind, `code` is its fixed value (walkers dispatch on it and other
// components compare it), `walk` names the walker's operation for the kind.
// The enumeration below, the walker's operations, its dispatch and the
// override lists of the walkers (expression_walker.hpp) are all made from it.
#pragma once

#include <cstdint>

// clang-format off
#define RUVEX_EXPRESSION_KINDS(X)                              \
  X(AND,                  0, walk_and)                         \
  X(OR,                   1, walk_or)                          \
  X(NOT,                  2, walk_not)                         \
  X(IMPLY,                3, walk_imply)                       \
  X(EQUALS,               4, walk_equals)                      \
  X(IFF,                  5, walk_iff)                         \
  X(LT,                   6, walk_lt)                          \
  X(LE,                   7, walk_le)                          \
  X(GT,                   8, walk_gt)                          \
  X(GE,                   9, walk_ge)                          \
  X(TIMES,               10, walk_times)                       \
  X(PLUS,                11, walk_plus)                        \
  X(DIV,                 12, walk_div)                         \
  X(MINUS,               13, walk_minus)                       \
  X(SQRT,                14, walk_sqrt)                        \
  X(ASSIGN,              15, walk_assign)                      \
  X(INCREASE,            16, walk_increase)                    \
  X(DECREASE,            17, walk_decrease)                    \
  X(IN_ASSIGN,           18, walk_in_assign)                   \
  X(INTERVAL,            19, walk_interval)                    \
  X(TEMPORAL_EXPRESSION, 20, walk_temporal_expression)         \
  X(START_ANCHOR,        21, walk_start)                       \
  X(END_ANCHOR,          22, walk_end)                         \
  X(DURATION_ANCHOR,     23, walk_duration)                    \
  X(TIME_ANCHOR,         24, walk_time)                        \
  X(DOT,                 25, walk_dot)                         \
  X(TRUE_CONSTANT,       26, walk_true)                        \
  X(FALSE_CONSTANT,      27, walk_false)                       \
  X(RATIONAL_CONSTANT,   28, walk_rational_constant)           \
  X(INTEGER_CONSTANT,    29, walk_integer_constant)            \
  X(UNRESOLVED_SYMBOL,   30, walk_unresolved_symbol)           \
  X(FLUENT_REFERENCE,    31, walk_fluent_reference)            \
  X(CONSTANT_REFERENCE,  32, walk_constant_reference)          \
  X(PARAMETER_REFERENCE, 33, walk_parameter_reference)         \
  X(INSTANCE_REFERENCE,  34, walk_instance_reference)          \
  X(LABEL_REFERENCE,     35, walk_label_reference)             \
  X(ACTION_STATUS_IS,    36, walk_action_status_is)            \
  X(CONTAINS,            37, walk_contains)                    \
  X(IN,                  38, walk_in)                          \
  X(SUBSET,              39, walk_subset)                      \
  X(UNION,               40, walk_union)                       \
  X(INTERSECTION,        41, walk_intersection)                \
  X(DIFFERENCE,          42, walk_difference)                  \
  X(SET_CONSTANT,        43, walk_set_constant)                \
  X(FORALL,              44, walk_forall)
// clang-format on

namespace ruvex::model {

enum class ExpressionKind : std::int32_t {
#define RUVEX_EXPRESSION_KIND_ENUMERATOR(kind, code, walk) kind = code,
  RUVEX_EXPRESSION_KINDS(RUVEX_EXPRESSION_KIND_ENUMERATOR)
#undef RUVEX_EXPRESSION_KIND_ENUMERATOR
};

#define RUVEX_EXPRESSION_KIND_COUNT(kind, code, walk) +1
inline constexpr int kNumExpressionKinds = 0 RUVEX_EXPRESSION_KINDS(RUVEX_EXPRESSION_KIND_COUNT);
#undef RUVEX_EXPRESSION_KIND_COUNT

// The codes are 0, 1, 2, ... in list order, so a code indexes a table.
#define RUVEX_EXPRESSION_KIND_CODE(kind, code, walk) code,
inline constexpr int kExpressionKindCodes[] = {RUVEX_EXPRESSION_KINDS(RUVEX_EXPRESSION_KIND_CODE)};
#undef RUVEX_EXPRESSION_KIND_CODE
static_assert([] {
  for (int i = 0; i < kNumExpressionKinds; ++i)
    if (kExpressionKindCodes[i] != i) return false;
  return true;
}());

}  // namespace ruvex::model
