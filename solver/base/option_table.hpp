// The solver's option table.
//
// Every solver option is one row of a single table: its dotted name, the
// parser type it is declared with, its help group and help text, the record
// field it writes, the check its value must pass, and its positions in the
// two orders that differ from the declaration order (the update step's visit
// order and the configuration dump's entry order). Declaring the options,
// copying their values into a configuration record and writing a record back
// as configuration text all read this one table; none of them names an
// option of its own.
//
// A field is reached through a small accessor function from the top record,
// typed by the field it returns, so that a row can only pair an option with a
// field of a fitting type. Options with named values are text options whose
// keywords map to small codes; options with numbered values are unsigned
// options whose range is checked when the record is filled.
#pragma once

#include <array>
#include <climits>
#include <cstdint>
#include <span>
#include <string>
#include <variant>

#include "solver/base/configuration.hpp"
#include "solver/base/option_parser.hpp"

namespace zelk::options {

using BoolField = bool& (*)(Configuration&);
using IntField = int& (*)(Configuration&);
using DoubleField = double& (*)(Configuration&);
using FloatField = float& (*)(Configuration&);
using StringField = std::string& (*)(Configuration&);
using RationalField = QNumber& (*)(Configuration&);

// A boolean option held as one bit of a flag word; an inverted bit holds the
// negation of the option.
struct FlagBit {
  std::uint32_t& (*word)(Configuration&);
  std::uint32_t mask;
  bool inverted;
};

// A text option whose keyword is stored as its index in `names`; unused
// entries are null.
struct Keyword {
  IntField field;
  std::array<const char*, 3> names;
};

// The field an option writes; monostate for the options that have none.
using Field = std::variant<std::monostate, BoolField, FlagBit, IntField, Keyword, DoubleField,
                           FloatField, StringField, RationalField>;

struct Check {
  enum Kind : std::uint8_t {
    kNone,
    kIntRange,        // lo <= value <= hi, compared as signed 32-bit numbers
    kNotZero,         // any integer but 0
    kFloatAtMostOne,  // value <= 1
    kFloatOpenUnit,   // 0 < value < 1
    kRationalUnit,    // 0 < value <= 1
    kRationalNotNegative,
  };
  Kind kind = kNone;
  int lo = INT_MIN;
  int hi = INT_MAX;
};

struct OptionRow {
  const char* name;
  OptionType type;
  int group;  // 1-based index into option_group_titles()
  int visit;  // position in the update order, 1-based; 0: never visited
  int dump;   // position in the configuration dump, 1-based; 0: never written
  Field field;
  Check check;
  const char* help;
  // Writes the fields that this option's value implies, after the value
  // itself has been written; it reads the value back from the record.
  void (*implied)(Configuration&) = nullptr;
  // The record keeps the value even when it fails its check.
  bool store_before_check = false;
  // The dump hands the value to the printer as an unsigned number.
  bool dump_unsigned = false;
};

// The rows in declaration order.
std::span<const OptionRow> option_rows();
// Titles of the help groups, in declaration order.
std::span<const char* const> option_group_titles();
// The rows that the update step visits, in its order.
std::span<const OptionRow* const> rows_in_visit_order();
// The rows that the configuration dump writes, in its order.
std::span<const OptionRow* const> rows_in_dump_order();

// The double that a single-precision option value stands for in a double
// field: the double nearest to the shortest decimal text of the value, so
// that the text "0.001" gives the same double as a default written 0.001.
double widen_option_float(float value);

}  // namespace zelk::options
