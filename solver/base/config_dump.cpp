// Writing a configuration record back as a sequence of named entries, and
// the printer that makes configuration text of them.
#include <charconv>
#include <ostream>
#include <string>
#include <system_error>
#include <variant>

#include "solver/base/configuration.hpp"
#include "solver/base/configuration_setter.hpp"
#include "solver/base/option_table.hpp"
#include "solver/base/qnumber.hpp"

namespace zelk {
namespace {

using options::OptionRow;

void write_integer(std::ostream& out, long long value) {
  char text[24];
  const auto res = std::to_chars(text, text + sizeof text, value);
  out.write(text, res.ptr - text);
}

void write_decimal(std::ostream& out, double value) {
  char text[400];  // room for every double in fixed notation
  const auto res = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed);
  out.write(text, res.ptr - text);
}

// One "name = value" line per entry. Every value is written in the form the
// configuration reader accepts for the option's type, so that reading the
// text back gives the same record: integers in decimal whatever the stream's
// flags, and doubles in plain decimal notation with the fewest digits that
// read back as the same double (a float option accepts no exponent).
class ConfigFileEntryPrinter : public ConfigurationSetter::ConfigEntryPrinter {
 public:
  void operator()(std::ostream& out, const std::string& name, bool value) const override {
    out << name << " = " << value << '\n';
  }
  void operator()(std::ostream& out, const std::string& name, int value) const override {
    out << name << " = ";
    write_integer(out, value);
    out << '\n';
  }
  void operator()(std::ostream& out, const std::string& name, unsigned int value) const override {
    out << name << " = ";
    write_integer(out, value);
    out << '\n';
  }
  void operator()(std::ostream& out, const std::string& name, double value) const override {
    out << name << " = ";
    write_decimal(out, value);
    out << '\n';
  }
  void operator()(std::ostream& out, const std::string& name,
                  const std::string& value) const override {
    out << name << " = " << value << '\n';
  }
};

void write_entry(const OptionRow& row, Configuration& config, std::ostream& out,
                 const ConfigurationSetter::ConfigEntryPrinter& print) {
  const std::string name = row.name;
  if (const auto* field = std::get_if<options::BoolField>(&row.field)) {
    print(out, name, (*field)(config));
  } else if (const auto* bit = std::get_if<options::FlagBit>(&row.field)) {
    const bool set = (bit->word(config) & bit->mask) != 0;
    print(out, name, set != bit->inverted);
  } else if (const auto* field = std::get_if<options::IntField>(&row.field)) {
    const int value = (*field)(config);
    // An unsigned option above the signed range is held as a negative
    // number; its unsigned text is what reads back as the same field.
    if (row.dump_unsigned || value < 0) {
      print(out, name, static_cast<unsigned int>(value));
    } else {
      print(out, name, value);
    }
  } else if (const auto* keyword = std::get_if<options::Keyword>(&row.field)) {
    const int code = keyword->field(config);
    // A code without a keyword has no text the reader would take: no entry.
    if (code >= 0 && code < static_cast<int>(keyword->names.size()) &&
        keyword->names[code] != nullptr) {
      print(out, name, std::string(keyword->names[code]));
    }
  } else if (const auto* field = std::get_if<options::DoubleField>(&row.field)) {
    print(out, name, (*field)(config));
  } else if (const auto* field = std::get_if<options::FloatField>(&row.field)) {
    print(out, name, options::widen_option_float((*field)(config)));
  } else if (const auto* field = std::get_if<options::StringField>(&row.field)) {
    print(out, name, (*field)(config));
  } else if (const auto* field = std::get_if<options::RationalField>(&row.field)) {
    print(out, name, (*field)(config).to_str());
  }
}

}  // namespace

void ConfigurationSetter::dump(Configuration* config, std::ostream& out,
                               const ConfigEntryPrinter& printer) {
  for (const OptionRow* row : options::rows_in_dump_order()) {
    write_entry(*row, *config, out, printer);
  }
  out.flush();
}

void ConfigurationSetter::dump(Configuration* config, std::ostream& out,
                               const std::string& section) {
  if (!section.empty()) {
    out << '[' << section << "]\n";
  }
  out.setf(std::ios_base::boolalpha);
  dump(config, out, ConfigFileEntryPrinter());
}

}  // namespace zelk
