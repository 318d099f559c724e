/*
 * Pins down the behaviour of OptionParser through GoogleTest: which texts an option accepts, how
 * priorities settle repeated settings, how command-line arguments are split and applied, and the
 * exact layout of printed help. Tests on single options start from a fixture with a fixed set of
 * declarations, while the argument and help tests build their own parsers because the bool style
 * is chosen at construction. Two helpers turn a thrown OptionParser::error into its message, so
 * success and failure can both be checked as string comparisons. Messages and help output are
 * compared literally, so rewording or respacing them in the parser breaks these tests.
 */
#include "solver/base/option_parser.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zelk {
namespace {

// Returns the message of a rejected setting, or an empty string when parse_option accepts it. Only
// OptionParser::error is caught, so an exception of another type still fails the test.
std::string error_text(OptionParser& p, const std::string& key, const std::string& value,
                       int priority = 0) {
  try {
    p.parse_option(key, value, priority);
  } catch (const OptionParser::error& e) {
    return e.what();
  }
  return "";
}

// GoogleTest builds a fresh fixture for each test, so values set in one never reach another. The
// order and number of declarations matter: "b" comes first and must get index 1, and the seven
// options explain the set size of 7 and the next index of 8 checked below.
struct Parser : ::testing::Test {
  OptionParser p{BOOL_STYLE_VALUE};
  Parser() {
    p.add_option("b", OPT_BOOL, "a bool");
    p.add_option("u", OPT_UINT, "an unsigned");
    p.add_option("i", OPT_INT, "an int");
    p.add_option("f", OPT_FLOAT, "a float");
    p.add_option("s", OPT_STR, "a string");
    p.add_option("g", OPT_FLAG, "a flag");
    p.add_option("e", OPT_ENUM, "an enum");
    p.add_enum_value("e", "one", 1, "first");
    p.add_enum_value("e", "two", 2, "second");
  }
};

TEST_F(Parser, ValidAndInvalidTextsPerType) {
  struct Case {
    const char* key;
    const char* text;
    bool ok;
  };
  // Covers the exact 32-bit limits: 4294967295 fits an unsigned and 4294967296 does not, and an
  // int runs from -2147483648 to 2147483647. A lone "-" or "." is accepted as a number, yet an
  // empty text is not. Floats take neither a sign nor an exponent, and bool and enum texts are
  // case-sensitive.
  const Case cases[] = {
      {"b", "true", true},
      {"b", "false", true},
      {"b", "TRUE", false},
      {"b", "", false},
      {"i", "-5", true},
      {"i", "5-", false},
      {"i", "-", true},
      {"i", "", false},
      {"i", "+5", false},
      {"i", " 5", false},
      {"u", "-5", false},
      {"u", "4294967295", true},
      {"u", "4294967296", false},
      {"i", "2147483647", true},
      {"i", "2147483648", false},
      {"i", "-2147483648", true},
      {"i", "-2147483649", false},
      {"i", "99999999999999999999999", false},
      {"f", "1.", true},
      {"f", ".5", true},
      {"f", ".", true},
      {"f", "1.2.3", false},
      {"f", "-1.5", false},
      {"f", "1e5", false},
      {"f", "", false},
      {"s", "", true},
      {"s", "any text", true},
      {"g", "", true},
      {"g", "x", false},
      {"e", "one", true},
      {"e", "three", false},
      {"e", "ONE", false},
  };
  for (const Case& c : cases) {
    std::string err = error_text(p, c.key, c.text);
    if (c.ok)
      EXPECT_EQ(err, "") << c.key << "=" << c.text;
    else
      EXPECT_EQ(err,
                (std::ostringstream() << "bad value for option: " << c.key << ", value: " << c.text)
                    .str());
  }
}

TEST_F(Parser, StoredValuesReadBack) {
  // The starting value 77 shows that a getter for an option with no value returns false and leaves
  // its output alone.
  int i = 77;
  EXPECT_FALSE(p.get_int_option("i", &i));
  EXPECT_EQ(i, 77);
  p.parse_option("i", "-", 0);
  EXPECT_TRUE(p.get_int_option("i", &i));
  EXPECT_EQ(i, 0);
  // An unsigned is read back through the int getter, so 4294967295, with all 32 bits set, comes
  // out as -1.
  p.parse_option("u", "4294967295", 0);
  p.get_int_option("u", &i);
  EXPECT_EQ(i, -1);
  float f = 1;
  p.parse_option("f", ".", 0);
  EXPECT_TRUE(p.get_float_option("f", &f));
  EXPECT_EQ(f, 0.0f);
  p.parse_option("f", "2.5", 0);
  p.get_float_option("f", &f);
  EXPECT_EQ(f, 2.5f);
  std::string s = "x";
  p.parse_option("s", "", 0);
  EXPECT_TRUE(p.get_str_option("s", &s));
  EXPECT_EQ(s, "");
  p.parse_option("s", "hello", 0);
  p.get_str_option("s", &s);
  EXPECT_EQ(s, "hello");
  // A flag carries no text: parsing it with an empty value is what turns it on.
  EXPECT_FALSE(p.get_flag_option("g"));
  p.parse_option("g", "", 0);
  EXPECT_TRUE(p.get_flag_option("g"));
  p.parse_option("e", "two", 0);
  // Enums also go through the int getter, which yields the number registered for the name: "two"
  // gives 2.
  p.get_int_option("e", &i);
  EXPECT_EQ(i, 2);
  bool b = false;
  p.parse_option("b", "true", 0);
  EXPECT_TRUE(p.get_bool_option("b", &b));
  EXPECT_TRUE(b);
  hsh::HashSet<std::string> set;
  p.get_options_set(set);
  EXPECT_EQ(set.size(), 7u);
  EXPECT_EQ(set.find("i") != set.end(), true);
}

TEST_F(Parser, Priorities) {
  int i = 0;
  p.parse_option("i", "1", 0);
  // A larger priority number is weaker, so the 2 offered at priority 3 does not displace the 1
  // stored at 0.
  p.parse_option("i", "2", 3);
  p.get_int_option("i", &i);
  EXPECT_EQ(i, 1);
  // The text is checked even when its priority would lose, so a bad weak setting still throws.
  EXPECT_EQ(error_text(p, "i", "x", 3), "bad value for option: i, value: x");
  // Equal priority replaces the value: the later 3 at priority 0 wins over the earlier 1.
  p.parse_option("i", "3", 0);
  p.get_int_option("i", &i);
  EXPECT_EQ(i, 3);
  std::string s;
  p.parse_option("s", "keep", 0);
  EXPECT_NO_THROW(p.parse_option("s", "weaker", 2));
  p.get_str_option("s", &s);
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(p.get_option("s")->priority, 0);
  EXPECT_EQ(error_text(p, "nope", "1"), "unknown option: nope, value: 1");
}

TEST_F(Parser, DeclarationsGroupsAndCopies) {
  // Redeclaring a name returns false and keeps the first type, help text and index.
  EXPECT_FALSE(p.add_option("b", OPT_INT, "again"));
  OptionType t;
  EXPECT_TRUE(p.has_option("b", &t));
  EXPECT_EQ(t, OPT_BOOL);
  EXPECT_EQ(p.get_option_help("b"), "a bool");
  EXPECT_EQ(p.get_option("b")->index, 1);
  EXPECT_EQ(p.get_option_help("zzz"), "");
  EXPECT_FALSE(p.add_enum_value("e", "one", 5, "dup"));
  EXPECT_FALSE(p.add_enum_value("i", "one", 5, "not an enum"));
  EXPECT_FALSE(p.add_enum_value("zzz", "one", 5, ""));
  EXPECT_TRUE(p.del_option("b"));
  EXPECT_FALSE(p.del_option("b"));
  p.add_option("b", OPT_BOOL, "back");
  // Indices are not reused after a deletion: "b" had 1, seven were handed out, so its new
  // declaration gets 8.
  EXPECT_EQ(p.get_option("b")->index, 8);
  p.set_cur_help_group("G1");
  p.add_option("x", OPT_INT, "");
  p.set_cur_help_group("G2");
  // Selecting a known group name again returns to its number, so "y" joins "x" in group 1; options
  // declared before any group was chosen are in group 0.
  p.set_cur_help_group("G1");
  p.add_option("y", OPT_INT, "");
  EXPECT_EQ(p.get_option("x")->group, 1);
  EXPECT_EQ(p.get_option("y")->group, 1);
  EXPECT_EQ(p.get_option("i")->group, 0);
  p.parse_option("s", "deep", 0);
  // Copying an Option must duplicate its string and its enum table; sharing them would let a later
  // parse_option change or invalidate the copy.
  Option copy(*p.get_option("s"));
  p.parse_option("s", "changed", 0);
  EXPECT_STREQ(copy.value.s, "deep");
  Option ecopy = *p.get_option("e");
  EXPECT_EQ(ecopy.enum_values->size(), 2u);
  EXPECT_NE(ecopy.enum_values, p.get_option("e")->enum_values);
  p.reset();
  EXPECT_FALSE(p.has_option("s", nullptr));
  // After reset the numbering starts over at 1.
  p.add_option("z", OPT_INT, "");
  EXPECT_EQ(p.get_option("z")->index, 1);
}

TEST(OptionParserArgs, SplitOption) {
  OptionParser p(BOOL_STYLE_NO_PREFIX);
  std::string name, value, prefix;
  // No options are declared here, so the split works on the text alone: the dash goes, "no_" moves
  // to the prefix, and the first "=" ends the name, leaving later ones in the value.
  p.split_option("-no_x=1", &name, &value, &prefix);
  EXPECT_EQ(prefix, "no_");
  EXPECT_EQ(name, "x");
  EXPECT_EQ(value, "1");
  p.split_option("-a=b=c", &name, &value, &prefix);
  EXPECT_EQ(prefix, "");
  EXPECT_EQ(name, "a");
  EXPECT_EQ(value, "b=c");
}

// Puts a program name in front because parse_args does not treat argv[0] as an argument. The
// vector is taken by value, so the insertion stays local. An empty result means the arguments were
// accepted.
std::string args_error(OptionParser& p, std::vector<const char*> argv) {
  std::vector<std::string> rest;
  argv.insert(argv.begin(), "prog");
  try {
    p.parse_args(static_cast<int>(argv.size()), argv.data(), rest, 0);
  } catch (const OptionParser::error& e) {
    return e.what();
  }
  return "";
}

TEST(OptionParserArgs, NoPrefixStyle) {
  OptionParser p(BOOL_STYLE_NO_PREFIX);
  // The first name is the key used by the getters, the second the spelling on the command line,
  // which is why "-key_x" is unknown further down.
  p.add_option("key_x", "x", OPT_BOOL, "");
  p.add_option("n", OPT_INT, "");
  std::vector<std::string> rest;
  const char* argv[] = {"prog", "file1", "-no_x", "-n=4", "file2"};
  p.parse_args(5, argv, rest, 0);
  bool b = true;
  int n = 0;
  EXPECT_TRUE(p.get_bool_option("key_x", &b));
  EXPECT_FALSE(b);
  p.get_int_option("n", &n);
  EXPECT_EQ(n, 4);
  EXPECT_EQ(rest, (std::vector<std::string>{"file1", "file2"}));
  // A "no_" prefix cannot be combined with a value, whether the option is a bool or an int.
  EXPECT_EQ(args_error(p, {"-no_x=1"}), "bad option format: x, value: 1, command-line: -no_x=1");
  EXPECT_EQ(args_error(p, {"-no_n=1"}), "bad option format: n, value: 1, command-line: -no_n=1");
  EXPECT_EQ(args_error(p, {"-n=q"}), "bad option format: n, value: q, command-line: -n=q");
  EXPECT_EQ(args_error(p, {"-foo"}), "unknown option: foo, value: , command-line: -foo");
  EXPECT_EQ(args_error(p, {"-key_x"}), "unknown option: key_x, value: , command-line: -key_x");
  // With only the program name, or nothing at all, parse_args adds nothing and leaves the two
  // earlier entries in rest.
  p.parse_args(1, argv, rest, 0);
  p.parse_args(0, argv, rest, 0);
  EXPECT_EQ(rest.size(), 2u);
}

TEST(OptionParserArgs, PlusMinusAndValueStyles) {
  OptionParser pm(BOOL_STYLE_PLUS_MINUS);
  pm.add_option("x", OPT_BOOL, "");
  bool b = false;
  EXPECT_EQ(args_error(pm, {"+x"}), "");
  pm.get_bool_option("x", &b);
  EXPECT_TRUE(b);
  EXPECT_EQ(args_error(pm, {"-x"}), "");
  pm.get_bool_option("x", &b);
  EXPECT_FALSE(b);
  OptionParser v(BOOL_STYLE_VALUE);
  v.add_option("x", OPT_BOOL, "");
  // Upper case passes here although parse_option rejects "TRUE" when called directly. b is false
  // beforehand, so the change is visible.
  EXPECT_EQ(args_error(v, {"-x=TRUE"}), "");
  v.get_bool_option("x", &b);
  EXPECT_TRUE(b);
  EXPECT_EQ(args_error(v, {"-x"}), "bad option format: x, value: , command-line: -x");
  EXPECT_EQ(args_error(v, {"-x=maybe"}),
            "bad option format: x, value: maybe, command-line: -x=maybe");
}

TEST(OptionHelp, ColumnStyleAlignsAndWraps) {
  OptionParser p(BOOL_STYLE_NO_PREFIX);
  p.add_option("longer_name", OPT_INT, "an int option");
  p.add_option("flag", OPT_BOOL, "a boolean");
  std::ostringstream out;
  p.print_help(out, "Options:", PRINT_ORDER_DECLARATION, PRINT_STYLE_COLUMN);
  // M = 11 + 4 = 15, column 18; " -longer_name=INT" is 17 long, " -[no_]flag" 11.
  EXPECT_EQ(out.str(),
            "Options:\n"
            " -longer_name=INT an int option\n"
            " -[no_]flag       a boolean\n");
}

TEST(OptionHelp, BlockStyleWrapsWords) {
  OptionParser p(BOOL_STYLE_VALUE);
  std::string words;
  // Words 0 to 9 take 6 characters each with their space and word10 takes 7, making 67; word11
  // would reach 73, past the width of 70, so it starts a new line. The space after each word stays
  // in the output.
  for (int i = 0; i < 15; ++i) words += "word" + std::to_string(i) + " ";
  words.pop_back();
  p.add_option("a", OPT_STR, words);
  // An option whose help is just "deprecated" prints its header line without the text.
  p.add_option("d", OPT_INT, "deprecated");
  std::ostringstream out;
  p.print_help(out, "", PRINT_ORDER_NAME, PRINT_STYLE_BLOCK);
  std::string ten(10, ' ');
  EXPECT_EQ(out.str(), " -a=STR\n" + ten +
                           "word0 word1 word2 word3 word4 word5 word6 word7 word8 word9 word10 \n" +
                           ten + "word11 word12 word13 word14 \n -d=INT\n");
}

TEST(OptionHelp, BreakingEdgeCases) {
  OptionParser p(BOOL_STYLE_VALUE);
  std::string exact(70, 'x');
  p.add_option("a", OPT_STR, exact);
  p.add_option("b", OPT_STR, exact + "y");
  // Double spaces survive, a newline starts a fresh indented line, and the trailing newline leaves
  // a last line holding only the indent.
  p.add_option("c", OPT_STR, "p  q\nr\n");
  std::ostringstream out;
  p.print_help(out, "", PRINT_ORDER_NAME, PRINT_STYLE_BLOCK);
  std::string ten(10, ' ');
  EXPECT_EQ(out.str(), " -a=STR\n" + ten + exact + "\n" +  // exactly W: one line
                           " -b=STR\n" + ten + "\n" + ten + exact +
                           "y \n" +  // one long word: empty first line
                           " -c=STR\n" + ten + "p  q\n" + ten + "r\n" + ten + "\n");
}

TEST(OptionHelp, GroupOrderEnumsAndTabStyle) {
  OptionParser p(BOOL_STYLE_PLUS_MINUS);
  p.add_option("zero", OPT_FLAG, "g0");
  p.set_cur_help_group("First");
  p.add_option("m", OPT_ENUM, "pick");
  p.add_enum_value("m", "z", 1, "last");
  p.add_enum_value("m", "a", 2, "first");
  p.add_option("e", OPT_ENUM, "none declared");
  p.set_cur_help_group("Second");
  p.add_option("x", OPT_BOOL, "bool");
  std::ostringstream out;
  // Groups print in number order with names sorted inside each, so "e" precedes "m". Enum values
  // are sorted by name too, not by number: "a" (2) comes before "z" (1). An enum without values
  // gets no list.
  p.print_help(out, "T", PRINT_ORDER_GROUP, PRINT_STYLE_TAB);
  EXPECT_EQ(out.str(),
            "T\n"
            "\n -zero\tg0\n"
            "\nFirst\n -e=ENUM\tnone declared\n -m=ENUM\tpick\nPossible values:\n- a : first\n- z "
            ": last\n"
            "\nSecond\n (+|-)x\tbool\n");
  OptionParser empty(BOOL_STYLE_VALUE);
  std::ostringstream out2;
  empty.print_help(out2, "Only title", PRINT_ORDER_NAME, PRINT_STYLE_COLUMN);
  EXPECT_EQ(out2.str(), "Only title\n");
}

TEST(OptionHelp, ManyOptionsSortByName) {
  OptionParser p(BOOL_STYLE_VALUE);
  for (int i = 40; i > 0; --i) {
    std::string name = "o";
    name += std::to_string(i);
    p.add_option(name, OPT_FLAG, "");
  }
  std::ostringstream out;
  p.print_help(out, "", PRINT_ORDER_NAME, PRINT_STYLE_TAB);
  std::istringstream lines(out.str());
  std::string line, prev;
  int n = 0;
  while (std::getline(lines, line)) {
    // Names are declared from o40 down to o1 but must print in text order, such as o1, o10, o11,
    // o2. The strict comparison also rejects repeated lines, and an empty title must not add a
    // line, or the count would exceed 40.
    EXPECT_LT(prev, line);
    prev = line;
    ++n;
  }
  EXPECT_EQ(n, 40);
}

}  // namespace
}  // namespace zelk
