// The option listing for a person to read: one entry per option with its
// command-line syntax and its help text, in one of five orders and three
// layouts; in every layout the help column and the wrapping width add up to 80.
#include <algorithm>
#include <ostream>

#include "solver/base/option_parser.hpp"
#include "solver/base/tokenizer.hpp"

namespace zelk {

namespace {

// Sorting by type or group puts the options of one kind side by side and settles ties by index or
// name. Options that still compare equal keep the order of the option table, because the caller
// uses a stable sort; an unknown order value leaves the whole list that way.
struct OptionComparator {
  int order;
  bool operator()(const Option* a, const Option* b) const {
    switch (order) {
      case PRINT_ORDER_DECLARATION: return a->index < b->index;
      case PRINT_ORDER_NAME: return a->name < b->name;
      case PRINT_ORDER_TYPE: return a->type != b->type ? a->type < b->type : a->index < b->index;
      case PRINT_ORDER_TYPE_NAME: return a->type != b->type ? a->type < b->type : a->name < b->name;
      case PRINT_ORDER_GROUP: return a->group != b->group ? a->group < b->group : a->name < b->name;
      default: return false;
    }
  }
};

// Width that an option takes beyond its name and the two characters of " -". It is the length of
// the suffix, except for Booleans outside the value style: they have no suffix, and the 4 makes up
// for the longer prefix, as " (+|-)" has 6 characters instead of 2.
std::size_t counted_suffix_width(OptionType type, OptionBoolStyle style) {
  switch (type) {
    case OPT_BOOL: return style == BOOL_STYLE_VALUE ? 5 : 4;
    case OPT_UINT:
    case OPT_INT:
    case OPT_STR: return 4;
    case OPT_FLOAT: return 6;
    case OPT_FLAG: return 0;
    case OPT_ENUM: return 5;
  }
  return 0;
}

const char* suffix(OptionType type, OptionBoolStyle style) {
  switch (type) {
    case OPT_BOOL: return style == BOOL_STYLE_VALUE ? "=BOOL" : "";
    case OPT_UINT:
    case OPT_INT: return "=INT";
    case OPT_FLOAT: return "=FLOAT";
    case OPT_STR: return "=STR";
    case OPT_FLAG: return "";
    case OPT_ENUM: return "=ENUM";
  }
  return "";
}

const char* prefix(OptionType type, OptionBoolStyle style) {
  if (type != OPT_BOOL || style == BOOL_STYLE_VALUE) return " -";
  return style == BOOL_STYLE_NO_PREFIX ? " -[no_]" : " (+|-)";
}

// Breaks a help text into lines of at most `width` characters where words
// allow; lines made of words end with a blank.
std::vector<std::string> break_lines(const std::string& text, std::size_t width) {
  // The result has at least one line, even for an empty text; print_help relies on that when it
  // reads lines[0].
  if (text.size() <= width && text.find('\n') == std::string::npos) return {text};
  std::vector<std::string> pieces;
  std::string::size_type start = 0;
  for (;;) {
    std::string::size_type nl = text.find('\n', start);
    if (nl == std::string::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  std::vector<std::string> lines;
  for (const std::string& piece : pieces) {
    // A piece that fits keeps its own spacing; a longer one is rebuilt from its words.
    if (piece.size() <= width) {
      lines.push_back(piece);
      continue;
    }
    str::Tokenizer::TokenizerImpl<str::Tokenizer::IsSpace> words(piece, "", 0);
    std::string cur;
    for (auto it = words.begin(); it != words.end(); ++it) {
      const std::string& word = *it;
      // The 1 is for the blank after the word. With width 70 and 64 characters in cur, a word of 5
      // still fits (70) and a word of 6 starts a new line (71). Words are not split, so a very
      // long one makes its line exceed the width.
      if (cur.size() + word.size() + 1 > width) {
        lines.push_back(cur);
        cur.clear();
      }
      cur += word;
      cur += ' ';
    }
    lines.push_back(cur);
  }
  return lines;
}

}  // namespace

void OptionParser::print_help(std::ostream& out, const std::string& title, OptionPrintOrder order,
                              OptionPrintStyle style) const {
  if (!title.empty()) out << title << "\n";

  std::vector<const Option*> all;
  for (const auto& entry : options_) all.push_back(&entry.second);
  std::stable_sort(all.begin(), all.end(), OptionComparator{order});

  std::size_t column, width;
  if (style == PRINT_STYLE_COLUMN) {
    std::size_t m = 0;
    for (const Option* opt : all)
      m = std::max(m, opt->name.size() + counted_suffix_width(opt->type, bool_style_));
    // With a longest name plus suffix of 12, the help starts at column 15 and wraps at 65.
    column = m + 3;
    width = 77 - m;  // unsigned: a very long syntax turns wrapping off
  } else if (style == PRINT_STYLE_BLOCK) {
    column = 10;
    width = 70;
  } else {
    column = 3;
    width = 77;
  }
  const std::string indent(column, ' ');

  bool first_heading = true;
  int prev_group = 0;
  for (const Option* opt : all) {
    // The flag is needed besides prev_group because 0 is itself a group id, that of options
    // declared under no named group. Those have no entry in group_names_, so their heading is an
    // empty line.
    if (order == PRINT_ORDER_GROUP && (first_heading || opt->group != prev_group)) {
      if (!first_heading) out << "\n";
      first_heading = false;
      prev_group = opt->group;
      auto it = group_names_.find(opt->group);
      if (it != group_names_.end()) out << it->second;
      out << "\n";
    }
    std::string syntax =
        std::string(prefix(opt->type, bool_style_)) + opt->name + suffix(opt->type, bool_style_);
    out << syntax;

    std::string help = opt->help;
    if (opt->type == OPT_ENUM && opt->enum_values != nullptr && !opt->enum_values->empty()) {
      // Each value starts with a newline, so break_lines puts it on a line of its own.
      help += "\nPossible values:";
      for (const auto& [value_name, value] : *opt->enum_values)
        help += "\n- " + value_name + " : " + value.second;
    }
    // The text must be exactly this word, with no enum values added above; the entry then shows
    // its syntax alone.
    if (help == "deprecated") {
      out << "\n";
      continue;
    }
    if (style != PRINT_STYLE_COLUMN && style != PRINT_STYLE_BLOCK) {
      out << "\t" << help << "\n";
      continue;
    }
    std::vector<std::string> lines = break_lines(help, width);
    // Block layout starts the help on the next line. Column layout pads the syntax up to the help
    // column; the comparison keeps the unsigned difference from wrapping when the syntax is longer
    // than that.
    if (style == PRINT_STYLE_BLOCK)
      out << "\n" << indent;
    else
      out << std::string(column > syntax.size() ? column - syntax.size() : 0, ' ');
    out << lines[0] << "\n";
    for (std::size_t i = 1; i < lines.size(); ++i) out << indent << lines[i] << "\n";
  }
  out.flush();
}

}  // namespace zelk
