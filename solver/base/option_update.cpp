// Declaring the solver's options and copying their values into a
// configuration record: both walk the option table.
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "solver/base/configuration.hpp"
#include "solver/base/configuration_setter.hpp"
#include "solver/base/option_parser.hpp"
#include "solver/base/option_table.hpp"
#include "solver/base/qnumber.hpp"

namespace zelk {
namespace {

using options::Check;
using options::OptionRow;

[[noreturn]] void reject(const OptionRow& row, const std::string& value) {
  throw OptionParser::error(std::string("invalid value for option ") + row.name, row.name, value,
                            "");
}

bool passes(const Check& check, int value) {
  switch (check.kind) {
    case Check::kIntRange: return check.lo <= value && value <= check.hi;
    case Check::kNotZero: return value != 0;
    default: return true;
  }
}

bool passes(const Check& check, float value) {
  switch (check.kind) {
    case Check::kFloatAtMostOne: return value <= 1.0f;
    case Check::kFloatOpenUnit: return 0.0f < value && value < 1.0f;
    default: return true;
  }
}

bool passes(const Check& check, const QNumber& value) {
  const QNumber zero(0);
  const QNumber one(1);
  switch (check.kind) {
    case Check::kRationalUnit: return zero < value && !(one < value);
    case Check::kRationalNotNegative: return !(value < zero);
    default: return true;
  }
}

// Text of a rejected float value: what an output stream writes by default.
std::string float_text(float value) {
  std::ostringstream out;
  out << value;
  return out.str();
}

bool update_bool(const OptionParser& parser, const OptionRow& row, Configuration& config) {
  bool value = false;
  if (!parser.get_bool_option(row.name, &value)) {
    return false;
  }
  if (const auto* bit = std::get_if<options::FlagBit>(&row.field)) {
    std::uint32_t& word = bit->word(config);
    if (value != bit->inverted) {
      word |= bit->mask;
    } else {
      word &= ~bit->mask;
    }
  } else {
    std::get<options::BoolField>(row.field)(config) = value;
  }
  return true;
}

bool update_uint(const OptionParser& parser, const OptionRow& row, Configuration& config) {
  int value = 0;
  if (!parser.get_int_option(row.name, &value)) {
    return false;
  }
  int& field = std::get<options::IntField>(row.field)(config);
  if (row.store_before_check) {
    field = value;
  }
  if (!passes(row.check, value)) {
    reject(row, std::to_string(value));
  }
  field = value;
  return true;
}

bool update_float(const OptionParser& parser, const OptionRow& row, Configuration& config) {
  float value = 0;
  if (!parser.get_float_option(row.name, &value)) {
    return false;
  }
  if (!passes(row.check, value)) {
    reject(row, float_text(value));
  }
  if (const auto* wide = std::get_if<options::DoubleField>(&row.field)) {
    (*wide)(config) = options::widen_option_float(value);
  } else {
    std::get<options::FloatField>(row.field)(config) = value;
  }
  return true;
}

bool update_str(const OptionParser& parser, const OptionRow& row, Configuration& config) {
  std::string value;
  if (!parser.get_str_option(row.name, &value)) {
    return false;
  }
  if (const auto* text = std::get_if<options::StringField>(&row.field)) {
    (*text)(config) = value;
  } else if (const auto* keyword = std::get_if<options::Keyword>(&row.field)) {
    for (int code = 0; code < static_cast<int>(keyword->names.size()); ++code) {
      const char* name = keyword->names[code];
      if (name != nullptr && value == name) {
        keyword->field(config) = code;
        return true;
      }
    }
    reject(row, value);
  } else {
    // A text that is no rational at all raises the reader's own error.
    QNumber number = QNumber::from_str(value);
    if (!passes(row.check, number)) {
      reject(row, value);
    }
    std::get<options::RationalField>(row.field)(config) = number;
  }
  return true;
}

// Checks the parser's value of one option and writes it into the record;
// false when the parser holds no value for it.
bool update_row(const OptionParser& parser, const OptionRow& row, Configuration& config) {
  if (std::holds_alternative<std::monostate>(row.field)) {
    return false;
  }
  switch (row.type) {
    case OPT_BOOL: return update_bool(parser, row, config);
    case OPT_UINT: return update_uint(parser, row, config);
    case OPT_FLOAT: return update_float(parser, row, config);
    default: return update_str(parser, row, config);
  }
}

}  // namespace

void ConfigurationSetter::check_option_value(const std::string& name, const std::string& value) {
  for (const OptionRow& row : options::option_rows()) {
    if (name != row.name) {
      continue;
    }
    // The value alone, in a parser and a record of its own: the type check
    // of the parser, then the value check of the row, as an update applies
    // them, with nothing of this setter touched.
    OptionParser probe(BOOL_STYLE_VALUE);
    probe.add_option(row.name, row.type, "");
    probe.parse_option(name, value, 0);
    if (row.visit != 0) {
      Configuration scratch;
      update_row(probe, row, scratch);
    }
    return;
  }
  throw OptionParser::error("unknown option", name, value, "");
}

void ConfigurationSetter::initialize_options() {
  const auto titles = options::option_group_titles();
  int group = 0;
  for (const OptionRow& row : options::option_rows()) {
    if (row.group != group) {
      group = row.group;
      parser.set_cur_help_group(titles[group - 1]);
    }
    parser.add_option(row.name, row.type, row.help);
  }
}

void ConfigurationSetter::update_config(Configuration* config) {
  // Failed entries of the configuration text must not keep the valid ones
  // out of the record: the warning is raised only after every option.
  std::optional<warning> failed_entries;
  try {
    parse_active_config();
  } catch (const warning& w) {
    failed_entries.emplace(w);
  }

  for (const OptionRow* row : options::rows_in_visit_order()) {
    const bool written = update_row(parser, *row, *config);
    if (written && row->implied != nullptr) {
      row->implied(*config);
    }
  }

  if (failed_entries) {
    throw warning(*failed_entries);
  }
}

}  // namespace zelk
