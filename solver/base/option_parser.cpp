/*
 * Keeps a table of typed options and fills in their values from single key and value pairs or from
 * a command line. Options must be declared before parsing, which throws for an unknown one.
 * parse_option looks an option up by its table key, parse_args by its name after taking the prefix
 * off; both pass the text to validate_and_store, which converts it by type and lets a smaller
 * priority number win. The typed getters return false and leave their output alone while an option
 * has no value.
 */
#include "solver/base/option_parser.hpp"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>

namespace zelk {

// ---- Option ----------------------------------------------------------------

Option::Option(const std::string& name_, OptionType type_, const std::string& help_, int group_,
               int index_)
    : name(name_), type(type_), help(help_), group(group_), index(index_) {}

Option::Option(const Option& o) { copy_from(o); }

Option& Option::operator=(const Option& o) {
  if (this != &o) copy_from(o);
  return *this;
}

Option::~Option() { release(); }

// The type decides whether value holds an owned pointer, so it must still match the value here.
// Both pointers are cleared, so a second call frees nothing.
void Option::release() {
  if (type == OPT_STR && value.s != nullptr) delete[] value.s;
  value.raw = 0;
  delete enum_values;
  enum_values = nullptr;
}

void Option::copy_from(const Option& o) {
  if (this == &o) return;
  // Copy the owned parts first, so a failed allocation leaves this unchanged.
  std::unique_ptr<EnumValues> values(o.enum_values != nullptr ? new EnumValues(*o.enum_values)
                                                              : nullptr);
  std::unique_ptr<char[]> text;
  if (o.type == OPT_STR && o.value.s != nullptr) {
    std::size_t n = std::strlen(o.value.s);
    text.reset(new char[n + 1]);
    std::memcpy(text.get(), o.value.s, n + 1);
  }
  std::string new_name = o.name, new_help = o.help;
  // This has to come before type is overwritten, since release() reads the old type to decide
  // whether there is text to free.
  release();
  name = std::move(new_name);
  type = o.type;
  help = std::move(new_help);
  group = o.group;
  has_value = o.has_value;
  index = o.index;
  priority = o.priority;
  enum_values = values.release();
  if (o.type == OPT_STR)
    value.s = text.release();
  else
    value.raw = o.value.raw;
}

// ---- error -----------------------------------------------------------------

OptionParser::error::error(const std::string& msg, const std::string& option_,
                           const std::string& value_, const std::string& command_line_)
    : Exception(msg, true), option(option_), value(value_), command_line(command_line_) {
  // For option "depth" and value "x" this appends ": depth, value: x" to the message.
  stream() << ": " << option << ", value: " << value;
  if (!command_line.empty()) stream() << ", command-line: " << command_line;
}

// ---- declaration -------------------------------------------------------------

OptionParser::OptionParser(OptionBoolStyle style) : bool_style_(style) {}

OptionParser::~OptionParser() = default;

bool OptionParser::add_option(const std::string& key, const std::string& name, OptionType type,
                              const std::string& help) {
  if (options_.find(key) != options_.end()) return false;
  // The index is the count plus one, and del_option does not lower the count, so an option added
  // after a deletion still sorts last in declaration order.
  options_.insert({key, Option(name, type, help, cur_group_, option_count_ + 1)});
  ++option_count_;
  return true;
}

bool OptionParser::add_option(const std::string& name, OptionType type, const std::string& help) {
  return add_option(name, name, type, help);
}

bool OptionParser::add_enum_value(const std::string& key, const std::string& value_name, int value,
                                  const std::string& help) {
  Option* opt = get_option(key);
  if (opt == nullptr || opt->type != OPT_ENUM) return false;
  if (opt->enum_values == nullptr) opt->enum_values = new Option::EnumValues();
  // A value name that is already present keeps its first entry, and the call returns false.
  return opt->enum_values->emplace(value_name, std::make_pair(value, help)).second;
}

void OptionParser::set_cur_help_group(const std::string& group) {
  auto it = group_ids_.find(group);
  if (it != group_ids_.end()) {
    cur_group_ = it->second;
    return;
  }
  // Ids of named groups start at 1; 0, the group that reset() goes back to, never gets a name.
  ++group_count_;
  group_ids_[group] = group_count_;
  group_names_[group_count_] = group;
  cur_group_ = group_count_;
}

bool OptionParser::set_option_help(const std::string& key, const std::string& help) {
  Option* opt = get_option(key);
  if (opt == nullptr) return false;
  opt->help = help;
  return true;
}

const std::string& OptionParser::get_option_help(const std::string& key) const {
  // The function returns a reference, so the text for an unknown key has to outlive the call. A
  // caller can't tell that case from an option with empty help.
  static const std::string empty_str;
  const Option* opt = find(key);
  return opt != nullptr ? opt->help : empty_str;
}

bool OptionParser::del_option(const std::string& key) { return options_.erase(key) == 1; }

// Drops declarations, values and groups alike; the Boolean style stays as constructed.
void OptionParser::reset() {
  options_.clear();
  group_ids_.clear();
  group_names_.clear();
  option_count_ = 0;
  group_count_ = 0;
  cur_group_ = 0;
}

// ---- queries -----------------------------------------------------------------

const Option* OptionParser::find(const std::string& key) const {
  auto it = options_.find(key);
  return it == options_.end() ? nullptr : &it->second;
}

Option* OptionParser::get_option(const std::string& key) {
  auto it = options_.find(key);
  return it == options_.end() ? nullptr : &it->second;
}

bool OptionParser::has_option(const std::string& key, OptionType* type) const {
  const Option* opt = find(key);
  if (opt == nullptr) return false;
  if (type != nullptr) *type = opt->type;
  return true;
}

// Neither this getter nor the ones below check the declared type. The caller must pick the one
// that fits it, because each reads a different member of value.
bool OptionParser::get_bool_option(const std::string& key, bool* out) const {
  const Option* opt = find(key);
  if (opt == nullptr || !opt->has_value) return false;
  *out = opt->value.b;
  return true;
}

bool OptionParser::get_int_option(const std::string& key, int* out) const {
  const Option* opt = find(key);
  if (opt == nullptr || !opt->has_value) return false;
  *out = opt->value.i;
  return true;
}

bool OptionParser::get_float_option(const std::string& key, float* out) const {
  const Option* opt = find(key);
  if (opt == nullptr || !opt->has_value) return false;
  *out = opt->value.f;
  return true;
}

bool OptionParser::get_str_option(const std::string& key, std::string* out) const {
  const Option* opt = find(key);
  if (opt == nullptr || !opt->has_value) return false;
  *out = opt->value.s != nullptr ? opt->value.s : "";
  return true;
}

// A flag carries no data: having been given once is its whole state.
bool OptionParser::get_flag_option(const std::string& key) const {
  const Option* opt = find(key);
  return opt != nullptr && opt->has_value;
}

void OptionParser::get_options_set(hsh::HashSet<std::string>& out) const {
  // Adds table keys, not option names, and keeps what the set already holds.
  for (const auto& entry : options_)
    if (entry.second.has_value) out.insert(entry.first);
}

// ---- parsing -------------------------------------------------------------------

namespace {

// Checks `text` against the option's type and converts it; false when the
// text is not valid. A text value is returned in `text_out`.
bool convert(const Option& opt, const std::string& text, Option::Value* out) {
  switch (opt.type) {
    case OPT_BOOL:
      // Only lower case matches. parse_args lowers the text beforehand in the value style, while
      // parse_option passes it on as given.
      if (text == "true") {
        out->raw = 0;
        out->b = true;
        return true;
      }
      if (text == "false") {
        out->raw = 0;
        out->b = false;
        return true;
      }
      return false;
    case OPT_UINT:
    case OPT_INT: {
      if (text.empty()) return false;
      for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        bool digit = c >= '0' && c <= '9';
        if (!digit && !(c == '-' && i == 0 && opt.type == OPT_INT)) return false;
      }
      // strtoll sets errno on overflow but does not clear it on success, so a leftover ERANGE
      // would refuse a valid number.
      errno = 0;
      long long v = std::strtoll(text.c_str(), nullptr, 10);
      // A value outside the 32-bit range of the type is refused rather than
      // cut to its low bits.
      if (errno == ERANGE) return false;
      if (opt.type == OPT_UINT ? (v < 0 || v > 4294967295LL)
                               : (v < -2147483648LL || v > 2147483647LL))
        return false;
      out->raw = 0;
      // Both integer types share this signed field. An OPT_UINT of 4294967295 is held as -1, and a
      // caller of get_int_option has to cast it back to unsigned.
      out->i = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
      return true;
    }
    case OPT_FLOAT: {
      if (text.empty()) return false;
      // Digits and at most one point are accepted: "0.5" passes, while "-1" and "1e5" are refused.
      int points = 0;
      for (char c : text) {
        if (c == '.') {
          if (++points > 1) return false;
        } else if (c < '0' || c > '9') {
          return false;
        }
      }
      out->raw = 0;
      out->f = static_cast<float>(std::strtod(text.c_str(), nullptr));
      return true;
    }
    // Any text is valid and out stays untouched; validate_and_store copies the string from the
    // text itself.
    case OPT_STR: return true;
    case OPT_FLAG: out->raw = 0; return text.empty();
    case OPT_ENUM: {
      if (opt.enum_values == nullptr) return false;
      auto it = opt.enum_values->find(text);
      if (it == opt.enum_values->end()) return false;
      out->raw = 0;
      // The number given to add_enum_value is stored, not the name, so get_int_option reads it.
      out->i = it->second.first;
      return true;
    }
  }
  return false;
}

// Validates and, unless a stronger value is held, stores. Returns false when
// the text is not valid (nothing changed then).
bool validate_and_store(Option& opt, const std::string& text, int priority) {
  Option::Value v{.raw = 0};
  // Conversion comes before the priority test, so a bad text is refused even where a stronger
  // value would have won.
  if (!convert(opt, text, &v)) return false;
  // Smaller numbers are stronger. Over a value held with priority 2, a new one with 3 is dropped
  // but still reported as success, while 2 or 1 replaces it.
  if (opt.has_value && priority > opt.priority) return true;
  if (opt.type == OPT_STR) {
    // The copy is made before the old text is freed, so a failed allocation leaves the option as
    // it was.
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    delete[] opt.value.s;
    opt.value.s = copy;
  } else {
    opt.value = v;
  }
  opt.has_value = true;
  opt.priority = priority;
  return true;
}

}  // namespace

void OptionParser::parse_option(const std::string& key, const std::string& value, int priority) {
  Option* opt = get_option(key);
  if (opt == nullptr) throw error("unknown option", key, value, "");
  if (!validate_and_store(*opt, value, priority))
    throw error("bad value for option", key, value, "");
}

void OptionParser::split_option(const std::string& arg, std::string* name, std::string* value,
                                std::string* prefix) const {
  // The test starts at position 1 to skip the leading character: "-no_trace" gives prefix "no_"
  // and name "trace". Otherwise just one character is removed, so "--trace" gives the name
  // "-trace".
  if (bool_style_ == BOOL_STYLE_NO_PREFIX && arg.size() >= 4 && arg.compare(1, 3, "no_") == 0) {
    *prefix = "no_";
    *name = arg.substr(4);
  } else {
    prefix->clear();
    *name = arg.empty() ? std::string() : arg.substr(1);
  }
  // The first equals sign splits, so a value may contain more of them: "-def=a=b" gives "def" and
  // "a=b".
  std::string::size_type eq = name->find('=');
  if (eq != std::string::npos) {
    *value = name->substr(eq + 1);
    name->resize(eq);
  } else {
    value->clear();
  }
}

void OptionParser::parse_args(int argc, const char** argv, std::vector<std::string>& rest,
                              int priority) {
  // Starts at 1 because argv[0] is the program name. Arguments take effect one by one, so when one
  // throws, the values before it are already stored.
  for (int a = 1; a < argc; ++a) {
    std::string arg = argv[a];
    bool option_arg =
        !arg.empty() && (arg[0] == '-' || (arg[0] == '+' && bool_style_ == BOOL_STYLE_PLUS_MINUS));
    if (!option_arg) {
      rest.push_back(arg);
      continue;
    }
    std::string name, value, prefix;
    split_option(arg, &name, &value, &prefix);
    Option* opt = nullptr;
    // The table is keyed by key, not name, hence the scan. Two keys may share a name; the first
    // one met then gets the value.
    for (auto& entry : options_) {
      if (entry.second.name == name) {
        opt = &entry.second;
        break;
      }
    }
    if (opt == nullptr) throw error("unknown option", name, value, arg);
    if (bool_style_ == BOOL_STYLE_VALUE) {
      if (opt->type == OPT_BOOL) {
        // In this style a Boolean needs its value spelled out, as in "-opt=true".
        if (value.empty()) throw error("bad option format", name, value, arg);
        for (char& c : value) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      }
    } else {
      // The sign itself is the value in the plus-minus style: "+x" sets x to true and "-x" to
      // false. In the other style "-x" is true and "-no_x" false.
      bool negative = bool_style_ == BOOL_STYLE_PLUS_MINUS ? arg[0] == '-' : prefix == "no_";
      if (opt->type == OPT_BOOL) {
        if (!value.empty()) throw error("bad option format", name, value, arg);
        value = negative ? "false" : "true";
      } else if (negative && bool_style_ == BOOL_STYLE_NO_PREFIX) {
        throw error("bad option format", name, value, arg);
      }
    }
    if (!validate_and_store(*opt, value, priority))
      throw error("bad option format", name, value, arg);
  }
}

}  // namespace zelk
