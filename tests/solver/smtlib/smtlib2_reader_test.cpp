// The SMT-LIB v2 script reader: tokens, syntax error messages, commands,
// sorts, names and annotations, definitions and scopes, literals.
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "smtlib_test_util.hpp"
#include "solver/base/bvnumber.hpp"
#include "solver/smtlib/smtlib2parser.hpp"

using zelk::QNumber;
using zelk::SmtLib2Parser;
using zelk::Term_;
using zelk::TermManager;
using zelk::Type;

namespace {

// Declarations live in tm and outlast a read. Definitions, names given by `:named`, assertions and
// the logic belong to the reader, which read() creates anew each time, so two reads in one test
// may define the same function.
class SmtLib2ReaderTest : public ::testing::Test {
 protected:
  // The `false` turns off the recording of annotations; tests that look at annotations build their
  // own reader with `true`. A script with a single assertion gives that term itself, which is how
  // the tests read one term at a time.
  const Term_* read(const std::string& text) {
    SmtLib2Parser reader(&tm, false);
    std::istringstream in(text);
    return reader.parse(in);
  }
  // Parses with a fresh reader and returns the full message, so a case also fixes whether a line
  // suffix is present.
  std::string error(const std::string& text) {
    return smtlib_error_of([&] { read(text); });
  }
  // The name is given without bars, as the signature stores it: `|a b|` is found as `a b`. It must
  // have been declared by an earlier read.
  const Term_* c(const std::string& name) {
    return tm.make_constant(tm.signature->get_symbol(name.c_str()));
  }
  const Term_* n(long v) { return tm.make_number(QNumber(v)); }

  TermManager tm;
  // Repeating these declarations in the same tm is harmless, because a symbol may be declared
  // again with the same sort.
  const std::string decls =
      "(declare-fun p () Bool)(declare-fun q () Bool)(declare-fun x () Int)(declare-fun y () Int)";
};

struct ScriptCase {
  std::string script;
  std::string message;  // "" when the script reads
};

TEST_F(SmtLib2ReaderTest, Tokens) {
  read(decls);
  // An asserted term need not be Bool, so literals can be checked directly.
  EXPECT_EQ(read("(assert 007)"), n(7));
  EXPECT_EQ(read("(assert 0.5)"), tm.make_number(QNumber(1, 2)));
  EXPECT_EQ(read("(assert(= x y))"), tm.make_equal(c("x"), c("y")));
  EXPECT_EQ(read("(check-sat-assuming (p)) ; last line"), c("p"));
  EXPECT_EQ(read("(check-sat-assumptions (q)) ; last line"), c("q"));
  // Near-numerals such as `5.`, `-5` and `1e5` are symbols and fail only when looked up. In
  // `#b012` the literal ends after `#b01`, so the 2 arrives as a separate NUMERAL where a ')' is
  // due. `:weight` is a token of its own and is not accepted as a general KEYWORD.
  const std::vector<ScriptCase> cases = {
      {"(assert(=x y))", "unknown symbol: =x"},
      {"(assert .5)", "unknown symbol: .5"},
      {"(assert 5.)", "unknown symbol: 5."},
      {"(assert -5)", "unknown symbol: -5"},
      {"(assert 1e5)", "unknown symbol: 1e5"},
      {"(assert 12.34.56)", "unknown symbol: 12.34.56"},
      {"(assert pushx)", "unknown symbol: pushx"},
      {"(assert #b012)", "syntax error, unexpected NUMERAL, expecting ')' (line: 1)"},
      {"(assert #X1)", "unrecognized text: #"},
      {"(assert #b)", "unrecognized text: #"},
      {"(assert p :)", "unrecognized text: :"},
      {"(assert [p])", "unrecognized text: ["},
      {"(assert p\xc3)", "unrecognized text: \xc3"},
      {"(assert (! p :weight 1))", "syntax error, unexpected :weight, expecting KEYWORD (line: 1)"},
      {"(reset)", "unsupported command: reset (line: 1)"},
      {"(echo \"hi\")", "unsupported command: echo (line: 1)"},
      {"(get-option :produce-models)", "unsupported command: get-option (line: 1)"},
      {"(declare-fun a () (Array Bool Int))", "Arrays with Bool as argument are not supported"},
      {"(declare-datatypes () ())", "unsupported command: declare-datatypes (line: 1)"},
      {"(assert p", "syntax error, unexpected $end, expecting ')' (line: 1)"},
      {"(assert (! p :k \"abc", "syntax error, unexpected $end (line: 1)"},
      {"(assert |a b|)", "unknown symbol: a b"},
      {"(assert |a\\|b|)", "unknown symbol: a|b"},
      {"(assert ||)", "unknown symbol: "},
  };
  for (const ScriptCase& k : cases) {
    SCOPED_TRACE(k.script);
    EXPECT_EQ(error(k.script), k.message);
  }
}

TEST_F(SmtLib2ReaderTest, TokenTextsOfAnyLength) {
  // 255 and 256 lie on either side of a power of two, and 5000 is well past both. The name occurs
  // three times, so its declaration and both uses must yield the same text.
  for (std::size_t len : {255u, 256u, 5000u}) {
    std::string name(len, 'v');
    std::string script =
        "(declare-fun " + name + " () Bool)(assert (and " + name + " " + name + "))";
    const Term_* got = read(script);
    EXPECT_EQ(got, tm.make_and(c(name), c(name))) << len;
  }
}

// The scanner takes long tokens in bounded chunks; lengths around the chunk
// size and its multiples must read exactly as short tokens do, whatever
// follows the token (a parenthesis, a blank, the end of the text).
TEST_F(SmtLib2ReaderTest, TokensAroundTheScannerChunkLength) {
  read(decls);
  // The lengths fall just below, at and just above 32 and 64. Length 1 leaves the repeated part of
  // each token empty, and 100 is no multiple of 32.
  for (std::size_t len : {1u, 31u, 32u, 33u, 63u, 64u, 65u, 100u}) {
    SCOPED_TRACE(len);
    // For length 4 this is 1777. The leading 1 keeps the numeral free of leading zeros, so its
    // length is exact.
    const std::string digits = "1" + std::string(len - 1, '7');
    const std::string name = "v" + std::string(len - 1, 'w');
    EXPECT_EQ(read("(assert " + digits + ")"), tm.make_number(QNumber::from_str(digits)));
    EXPECT_EQ(read("(assert " + digits + "." + digits + ")"),
              tm.make_number(QNumber::from_str(digits + "." + digits)));
    // One letter or a trailing dot after the digits turns the whole token into a symbol. The
    // scanner must not hand out the digits as a numeral first, even where a chunk ends between
    // them and the next character.
    EXPECT_EQ(error("(assert " + digits + "a)"), "unknown symbol: " + digits + "a");
    EXPECT_EQ(error("(assert " + digits + ".)"), "unknown symbol: " + digits + ".");
    EXPECT_EQ(error("(assert " + digits + "." + digits + ".1)"),
              "unknown symbol: " + digits + "." + digits + ".1");
    // In this script a parenthesis or blank follows the name. The checks below put a line break or
    // the end of the text after it.
    const Term_* declared = read("(declare-fun " + name + " () Bool)(assert (and " + name + " p))");
    EXPECT_EQ(declared, tm.make_and(c(name), c("p")));
    EXPECT_EQ(read("(assert (and p\n" + name + "\n))"), tm.make_and(c("p"), c(name)));
    EXPECT_EQ(error("(assert " + name), "syntax error, unexpected $end, expecting ')' (line: 1)");
    // A run of len ones is 2^len - 1: three ones would be 7 in 3 bits.
    EXPECT_EQ(read("(assert #b" + std::string(len, '1') + ")"),
              tm.make_bv_number(zelk::BVNumber::pow2(len) - QNumber(1), len));
    // All zeros keep the width given by the digit count, although the value alone would need none
    // of it.
    EXPECT_EQ(read("(assert #b" + std::string(len, '0') + ")"), tm.make_bv_number(0, len));
    // Each `f` stands for 4 bits, so 33 digits make a number 132 bits wide with every bit set.
    EXPECT_EQ(read("(assert #x" + std::string(len, 'f') + ")"),
              tm.make_bv_number(zelk::BVNumber::pow2(4 * len) - QNumber(1), 4 * len));
    EXPECT_EQ(read("; " + std::string(len, ';') + "\n(assert p)"), c("p"));
    EXPECT_EQ(error("; " + std::string(len, 'c') + "\n(push 1)"),
              "unsupported command: push (line: 2)");
    EXPECT_EQ(error(std::string(len, ' ') + "\n\t" + std::string(len, '\t') + "(push 1)"),
              "unsupported command: push (line: 2)");
    // read() does not record annotations, so the attribute checks need this reader.
    SmtLib2Parser reader(&tm, true);
    const std::string keyword = ":k" + std::string(len, 'k');
    const std::string text(len, 's');
    std::istringstream in("(assert (! p " + keyword + " \"" + text + "\" :q |" + text + "|))");
    reader.parse(in);
    // The string value loses its quotes, while the quoted symbol keeps its bars; that tells the
    // two apart in the stored text.
    const std::vector<SmtLib2Parser::Attribute> expected = {{keyword, text},
                                                            {":q", "|" + text + "|"}};
    ASSERT_NE(reader.get_annotations(c("p")), nullptr);
    EXPECT_EQ(*reader.get_annotations(c("p")), expected);
  }
}

// Inside a string two quotes stand for one, and a backslash is an ordinary character, so `"c\"`
// ends at its second quote. Inside bars `\|` stands for a bar, and the symbol `|x\|y|` is stored
// as `x|y`.
TEST_F(SmtLib2ReaderTest, StringLiteralsAndQuotedSymbols) {
  SmtLib2Parser reader(&tm, true);
  std::istringstream in(
      "(declare-fun |a b| () Bool)(declare-fun |x\\|y| () Bool)"
      "(assert (! |a b| :k1 \"a\"\"b\" :k2 \"c\\\" :k3 \"two\nlines\" :k4 |q r|))"
      "(assert (! |x\\|y| :k (a (_ b 007) () let)))");
  reader.parse(in);
  const auto* attrs = reader.get_annotations(c("a b"));
  ASSERT_NE(attrs, nullptr);
  const std::vector<SmtLib2Parser::Attribute> expected = {
      {":k1", "a\"b"}, {":k2", "c\\"}, {":k3", "two\nlines"}, {":k4", "|q r|"}};
  EXPECT_EQ(*attrs, expected);
  ASSERT_NE(reader.get_annotations(c("x|y")), nullptr);
  // A value in parentheses is written out again from its tokens, not copied: the numeral 007 comes
  // back as 7, and `()` and the word `let` are allowed inside.
  EXPECT_EQ(reader.get_annotations(c("x|y"))->at(0).second, "(a (_ b 7) () let)");
}

TEST_F(SmtLib2ReaderTest, LineNumbers) {
  const std::vector<ScriptCase> cases = {
      {"; one\n; two\n(push 1)", "unsupported command: push (line: 3)"},
      {"(set-info :k \"a\nb\")\n(push 1)", "unsupported command: push (line: 3)"},
      {"(declare-fun |a\nb| () Bool)\n(push 1)", "unsupported command: push (line: 3)"},
      {"(check-sat)\r\n\r\n(push 1)", "unsupported command: push (line: 3)"},
      {"\n\n(assert)", "syntax error, unexpected ')' (line: 3)"},
  };
  for (const ScriptCase& k : cases) {
    SCOPED_TRACE(k.script);
    EXPECT_EQ(error(k.script), k.message);
  }
}

TEST_F(SmtLib2ReaderTest, SyntaxErrorMessages) {
  read(decls);
  // Up to four expected tokens are listed, as after `(set-option :produce-models`. Where a whole
  // term may follow, as in `(assert)`, only the unexpected token is named. A comma reaches the
  // parser as `$undefined`, unlike `#` or `[`, which the scanner reports as unrecognized text.
  const std::vector<ScriptCase> cases = {
      {"(set-logic)", "syntax error, unexpected ')', expecting SYMBOL (line: 1)"},
      {"(push x)", "syntax error, unexpected SYMBOL, expecting NUMERAL (line: 1)"},
      {"(push)", "syntax error, unexpected ')', expecting NUMERAL (line: 1)"},
      {"(declare-sort U)", "syntax error, unexpected ')', expecting NUMERAL (line: 1)"},
      {"(declare-const x)", "syntax error, unexpected ')', expecting SYMBOL or '(' (line: 1)"},
      {"(get-info)", "syntax error, unexpected ')', expecting KEYWORD (line: 1)"},
      {"(set-option :produce-models)",
       "syntax error, unexpected ')', expecting RATCONSTANT or NUMERAL or STRING or SYMBOL (line: "
       "1)"},
      {"(set-info :source (a b))",
       "syntax error, unexpected '(', expecting RATCONSTANT or NUMERAL or STRING or SYMBOL (line: "
       "1)"},
      {"(set-option :weight 1)", "syntax error, unexpected :weight, expecting KEYWORD (line: 1)"},
      {"(assert)", "syntax error, unexpected ')' (line: 1)"},
      {"()", "syntax error, unexpected ')' (line: 1)"},
      {"(assert (and p, q))", "syntax error, unexpected $undefined (line: 1)"},
      {"(check-sat", "syntax error, unexpected $end, expecting ')' (line: 1)"},
      {"(assert (and p", "syntax error, unexpected $end (line: 1)"},
      {"(assert ((f x) y))", "syntax error, unexpected SYMBOL, expecting as or _ (line: 1)"},
      {"(minimize x :weight (! y :named z))", "syntax error, unexpected ! (line: 1)"},
      {"(assert (! x :named))", "syntax error, unexpected ')' (line: 1)"},
      {"(get-value ())", "syntax error, unexpected ')' (line: 1)"},
  };
  for (const ScriptCase& k : cases) {
    SCOPED_TRACE(k.script);
    EXPECT_EQ(error(k.script), k.message);
  }
}

// Commands fall into three groups: read and ignored, parsed and then refused by name, and text
// outside a command, which is skipped.
TEST_F(SmtLib2ReaderTest, IgnoredRefusedAndSkippedCommands) {
  read(decls);
  // The terms of `get-value` are parsed but not looked up, since f is not declared here. Option
  // values are not limited in size either: `:seed` takes a numeral that `push` refuses as out of
  // range.
  const std::string ignored =
      "(set-logic QF_LIA)(set-option :produce-models true)(set-option :x y)(set-option :t none)"
      "(set-option :seed 99999999999)(set-option :r 0.5)(set-option :s \"v\")(set-info :status sat)"
      "(check-sat)(get-model)(get-value (x (f x) \"s t\" |q r|))(get-assignment)(get-proof)"
      "(get-unsat-core)(get-assertions)(get-info :name)(check-allsat ())(check-allsat (p))"
      "(get-interpolant ())(get-interpolant (g1))(get-unsat-assumptions)";
  EXPECT_EQ(read(ignored), tm.true_term);
  {
    SmtLib2Parser reader(&tm, false);
    std::istringstream in("(assert p)(reset-assertions)(assert q)");
    // Without any check command the reset drops nothing, so both assertions remain. With a
    // `(check-sat)` at the end, the same script would give q alone.
    EXPECT_EQ(reader.parse(in), tm.make_and(tm.make_and(tm.true_term, c("p")), c("q")));
    EXPECT_EQ(reader.get_status(), 0);
  }
  // Tokens outside a command are skipped without a message.
  EXPECT_EQ(read("x \"s\" ) (assert p) ) 12"), c("p"));
  // Nothing after exit is read.
  EXPECT_EQ(read("(assert p)(exit)(assert q) ((( #"), c("p"));
  // The listed terms become the result, joined like assertions.
  EXPECT_EQ(read("(.internal-parse-terms (p q))"),
            tm.make_and(tm.make_and(tm.true_term, c("p")), c("q")));
  // An assertion made before the list is left out: only p remains.
  EXPECT_EQ(read("(assert q)(.internal-parse-terms (p))"), c("p"));
  // The arguments of a refused command are still parsed, so the oversized numeral in `push` is
  // reported before the command itself. The last case carries no line suffix.
  const std::vector<ScriptCase> refused = {
      {"(push 1)", "unsupported command: push (line: 1)"},
      {"(pop 2)", "unsupported command: pop (line: 1)"},
      {"(minimize x)", "unsupported command: minimize (line: 1)"},
      {"(maximize x :id g :weight 2 :signed)", "unsupported command: maximize (line: 1)"},
      {"(minmax x y :signed :signed)", "unsupported command: minmax (line: 1)"},
      {"(maxmin x y :dweight 3)", "unsupported command: maxmin (line: 1)"},
      {"(assert-soft p :weight 2 :id g)", "unsupported command: assert-soft (line: 1)"},
      {"(get-objectives)", "unsupported command: get-objectives (line: 1)"},
      {"(load-objective-model 1)", "unsupported command: load-objective-model (line: 1)"},
      {"(foo 1 2)", "unsupported command: foo (line: 1)"},
      {"(foo)", "unsupported command: foo (line: 1)"},
      {"(push 99999999999)", "numeral out of range: 99999999999 (line: 1)"},
      {"(set-logic A)(set-logic B)", "set-logic is invalid at this point (line: 1)"},
      {"(declare-fun and () Bool)", "`and' is a built-in function (line: 1)"},
      {"(define-fun d () Int 1)(declare-fun d () Int)", "`d' is already defined (line: 1)"},
      {"(declare-fun x () Bool)", "A symbol with name `x' already exists, with type: Int"},
  };
  for (const ScriptCase& k : refused) {
    SCOPED_TRACE(k.script);
    EXPECT_EQ(error(k.script), k.message);
  }
  // The same name with the same sort is accepted, in contrast to the Bool declaration of x in the
  // table above.
  EXPECT_EQ(read("(declare-fun x () Int)(assert (= x 1))"), tm.make_equal(c("x"), n(1)));
}

// The script is read as its one query: its check commands add nothing, the
// assumptions of check-sat-assuming belong to it, a reset-assertions before
// it leaves it only the later assertions, later checks asking the same
// query over more assertions are answered with it, and a script whose
// checks ask different queries is refused instead of being answered as one
// of them.
TEST_F(SmtLib2ReaderTest, ScriptIsReadAsItsSingleQuery) {
  read(decls);
  const Term_* p = c("p");
  const Term_* q = c("q");
  // Assumptions are joined after the assertions that precede the check, in the same left-nested
  // form.
  const Term_* both = tm.make_and(tm.make_and(tm.true_term, p), tm.make_not(q));
  EXPECT_EQ(read("(assert p)(check-sat-assuming ((not q)))(get-model)(exit)"), both);
  // A reset that follows the query changes nothing, since the query has already been asked.
  EXPECT_EQ(read("(assert p)(check-sat-assuming ((not q)))(reset-assertions)"), both);
  EXPECT_EQ(read("(reset-assertions)(assert p)(check-sat)"), p);
  EXPECT_EQ(read("(assert p)(check-sat)(reset-assertions)"), p);
  // A reset before the query leaves it only what comes after the last reset.
  EXPECT_EQ(read("(assert p)(reset-assertions)(assert q)(check-sat)"), q);
  EXPECT_EQ(read("(assert p)(reset-assertions)(check-sat-assuming (q))"), q);
  // The reset leaves the query no assertions, so the result is true, not q.
  EXPECT_EQ(read("(assert q)(reset-assertions)(check-sat)"), tm.true_term);
  // Only what follows the second reset counts: first the assertion (not q), then the assumption p.
  EXPECT_EQ(read("(assert q)(reset-assertions)(assert p)(reset-assertions)(assert (not q))"
                 "(check-sat-assuming (p))"),
            tm.make_and(tm.make_and(tm.true_term, tm.make_not(q)), p));
  // Checks of the same query over more assertions: one conjunction.
  const Term_* pq = tm.make_and(tm.make_and(tm.true_term, p), q);
  EXPECT_EQ(read("(assert p)(check-sat)\n(assert q)(check-sat)(check-sat)"), pq);
  // An assertion after the last check still belongs to the conjunction, so q is included.
  EXPECT_EQ(read("(check-sat)(assert p)(get-model)(check-sat)(assert q)"), pq);
  EXPECT_EQ(read("(assert p)(reset-assertions)(assert q)(check-sat)(check-sat)"), q);
  // The assumption enters the result at the first check, ahead of p. The second list repeats it
  // twice but is the same set, so it is neither refused nor added again.
  EXPECT_EQ(read("(check-sat-assuming ((not q)))(assert p)(check-sat-assuming ((not q) (not q)))"),
            tm.make_and(tm.make_and(tm.true_term, tm.make_not(q)), p));
  // An empty assumption list (as the call tracer writes a check under no
  // assumptions) asks what check-sat asks.
  EXPECT_EQ(read("(assert p)(check-sat-assuming ())"), p);
  EXPECT_EQ(read("(assert p)(check-sat)(assert q)(check-sat-assuming ())"), pq);
  // Both tails stop after `(line: `, so each case below supplies its own line number and the
  // closing parenthesis.
  const std::string other_assumptions =
      " asks under other assumptions than an earlier query; only queries under the same "
      "assumptions can be read as one (line: ";
  const std::string after_reset =
      " follows a reset-assertions that dropped what an earlier query saw; only queries over the "
      "same assertions and more can be read as one (line: ";
  // Switching between some assumptions and none is refused in either order. After an answered
  // query, a reset followed by another check is refused even if the check repeats the same
  // assumptions. A `push` or `pop` fails on its own before the later check is reached.
  const std::vector<ScriptCase> refused = {
      {"(check-sat-assuming (p))(check-sat-assuming (q))",
       "unsupported script: check-sat-assuming" + other_assumptions + "1)"},
      {"(check-sat)\n(check-sat-assuming (q))",
       "unsupported script: check-sat-assuming" + other_assumptions + "2)"},
      {"(check-sat-assuming (p))(check-sat)", "unsupported script: check-sat" + other_assumptions + "1)"},
      {"(check-sat-assuming ())(check-sat-assuming (p))",
       "unsupported script: check-sat-assuming" + other_assumptions + "1)"},
      {"(assert p)(check-sat)(reset-assertions)(assert q)(check-sat)",
       "unsupported script: check-sat" + after_reset + "1)"},
      {"(check-sat-assuming (p))(reset-assertions)(check-sat-assuming (p))",
       "unsupported script: check-sat-assuming" + after_reset + "1)"},
      {"(assert p)(push 1)(check-sat-assuming (q))", "unsupported command: push (line: 1)"},
      {"(assert p)(pop 1)(check-sat-assuming (q))", "unsupported command: pop (line: 1)"},
  };
  for (const ScriptCase& k : refused) {
    SCOPED_TRACE(k.script);
    EXPECT_EQ(error(k.script), k.message);
  }
  // The list reader replays traces of many calls: no refusal there.
  SmtLib2Parser reader(&tm, false);
  std::istringstream in(
      "(assert p)(check-sat)(reset-assertions)(assert q)(check-sat-assuming ((not q)))");
  // parse_list returns assertions and assumptions as separate entries in script order. The reset
  // does not remove p.
  const std::vector<const Term_*> expected = {p, q, tm.make_not(q)};
  EXPECT_EQ(reader.parse_list(in), expected);
}

// The logic is kept by the reader, not by tm: a second parse on the same reader may not set it
// again, while a new reader over the same tm may.
TEST_F(SmtLib2ReaderTest, SetLogicOncePerReaderAcrossParses) {
  SmtLib2Parser reader(&tm, false);
  std::istringstream first("(set-logic QF_BV)");
  reader.parse(first);
  EXPECT_EQ(reader.get_logic(), "QF_BV");
  std::istringstream second("(set-logic |QF_LIA|)");
  EXPECT_EQ(smtlib_error_of([&] { reader.parse(second); }),
            "set-logic is invalid at this point (line: 1)");
  SmtLib2Parser other(&tm, false);
  std::istringstream third("(set-logic |QF_LIA|)");
  other.parse(third);
  // The logic name keeps its bars, unlike a declared symbol, whose name is stored without them.
  EXPECT_EQ(other.get_logic(), "|QF_LIA|");
}

TEST_F(SmtLib2ReaderTest, Sorts) {
  // Declaring `Bool` as a sort is accepted and does not replace the built-in one, as the check on
  // b shows.
  read(
      "(declare-sort U 0)(declare-sort L 1)(define-sort S () Int)(define-sort P (X Y) (Array X Y))"
      "(declare-sort Bool 0)"
      "(declare-fun u () U)(declare-fun l () (L Int))(declare-fun l2 () (L Int))(declare-fun s () "
      "S)"
      "(declare-fun pa () (P Int Real))(declare-fun bv () (_ BitVec 8))"
      "(declare-fun f32 () (_ FloatingPoint 8 24))(declare-fun g32 () Float32)"
      "(declare-fun b () Bool)(declare-fun fn (Int (_ BitVec 8)) Int)");
  auto sort = [&](const char* name) { return TermManager::sort_of(c(name)); };
  EXPECT_EQ(sort("u"), tm.get_simple_type("U", true));
  EXPECT_EQ(sort("l"), sort("l2"));
  // An applied sort holds its constructor first and its arguments after it, so `(L Int)` has the
  // components L and Int.
  EXPECT_EQ(sort("l")->get_components()[0], tm.get_simple_type("L", true));
  EXPECT_EQ(sort("l")->get_components()[1], tm.int_type);
  EXPECT_EQ(sort("s"), tm.int_type);
  // P swaps its parameters for the given sorts: X becomes Int and Y becomes Real in `(Array X Y)`.
  EXPECT_EQ(sort("pa"), tm.get_array_type(tm.int_type, tm.real_type));
  EXPECT_EQ(sort("bv"), tm.get_bv_type(8));
  // SMT-LIB counts the hidden bit in the significand width and get_fp_type does not, so 24 in the
  // script becomes 23 here.
  EXPECT_EQ(sort("f32"), tm.get_fp_type(8, 23));
  EXPECT_EQ(sort("g32"), sort("f32"));
  EXPECT_EQ(sort("b"), tm.bool_type);
  EXPECT_EQ(tm.signature->get_symbol("fn")->get_type(),
            tm.get_function_type({tm.int_type, tm.get_bv_type(8)}, tm.int_type));
  // X was only a parameter of P and must not remain in tm as a sort.
  EXPECT_EQ(tm.get_simple_type("X", true), nullptr);
  // U and L are already in tm from the read above, and declaring them again with the same number
  // of parameters is accepted. P is defined again because definitions go with the reader.
  const std::vector<ScriptCase> cases = {
      {"(declare-sort U 0)(declare-fun e () (U Int))", "sort U is not parametric (line: 1)"},
      {"(declare-fun e () Int2)", "undeclared sort Int2 (line: 1)"},
      {"(declare-sort L 1)(declare-fun e () L)", "wrong number of parameters for sort L (line: 1)"},
      {"(define-sort P (X Y) (Array X Y))(declare-fun e () (P Int))",
       "wrong number of parameters for sort P (line: 1)"},
      {"(declare-fun e () (_ BitVec 8 9))", "Unknown indexed sort BitVec 8 9 (line: 1)"},
      {"(declare-fun e () (_ FloatingPoint 8 0))",
       "invalid floating-point sort (_ FloatingPoint 8 0) (line: 1)"},
      {"(declare-fun e () (Array Int))", "wrong number of parameters for sort Array (line: 1)"},
      {"(declare-fun e () (Int Int))", "sort Int is not parametric (line: 1)"},
      {"(declare-fun e () (_ BitVec 99999999999))", "numeral out of range: 99999999999 (line: 1)"},
      {"(declare-sort M 65537)", "too many parameters for sort M (line: 1)"},
  };
  for (const ScriptCase& k : cases) {
    SCOPED_TRACE(k.script);
    EXPECT_EQ(error(k.script), k.message);
  }
}

// While a sort definition is read, its parameters stand as sorts. They must be removed again even
// when the body fails, or a later script could use Q1 without declaring it.
TEST_F(SmtLib2ReaderTest, FailedSortDefinitionLeavesNoParameterSort) {
  read("(declare-sort V 0)");
  EXPECT_EQ(error("(define-sort D (Q1 V) (Foo Q1 V))"), "sort Foo is not parametric (line: 1)");
  EXPECT_EQ(tm.get_simple_type("Q1", true), nullptr);
  // A parameter named like an existing sort shadows it and leaves it alone.
  EXPECT_NE(tm.get_simple_type("V", true), nullptr);
  // Inside D the name V means the parameter, so `(D Real)` is an array from Int to Real. The
  // constant v, declared afterwards, has the declared sort V again.
  read("(define-sort D (V) (Array Int V))(declare-fun d () (D Real))(declare-fun v () V)");
  EXPECT_EQ(TermManager::sort_of(c("d")), tm.get_array_type(tm.int_type, tm.real_type));
  EXPECT_EQ(TermManager::sort_of(c("v")), tm.get_simple_type("V", true));
}

TEST_F(SmtLib2ReaderTest, NamedTermsAndAnnotations) {
  read(decls);
  SmtLib2Parser reader(&tm, true);
  // Equal terms are shared, so both `(and p q)` are one term. Giving it the name a1 twice is
  // allowed and yields a single entry in the list of names, and a name can be used as a term from
  // then on.
  std::istringstream in(
      "(assert (! (and p q) :named a1 :note \"n\"))(assert (! (and p q) :named a1))"
      "(assert (! x :named nx))(assert (= nx y))(assert (! p :weight2 (a b)))");
  const auto& named = reader.parse_named(in);
  const Term_* pq = tm.make_and(c("p"), c("q"));
  ASSERT_EQ(named.size(), 2u);
  EXPECT_EQ(named[0].name, "a1");
  EXPECT_EQ(named[0].term, pq);
  EXPECT_EQ(named[1].name, "nx");
  EXPECT_EQ(named[1].term, c("x"));
  std::vector<const Term_*> annotated;
  reader.get_annotated_terms(annotated);
  ASSERT_EQ(annotated.size(), 3u);
  // Terms come ordered by id, not by their place in the script.
  EXPECT_LT(annotated[0]->get_id(), annotated[1]->get_id());
  EXPECT_LT(annotated[1]->get_id(), annotated[2]->get_id());
  // Attributes of a shared term pile up in script order over all its occurrences, so the repeated
  // `:named` appears twice.
  const std::vector<SmtLib2Parser::Attribute> pq_attrs = {
      {":named", "a1"}, {":note", "n"}, {":named", "a1"}};
  EXPECT_EQ(*reader.get_annotations(pq), pq_attrs);
  // A subterm of an annotated term has no annotations of its own, and null tells this apart from
  // an empty list.
  EXPECT_EQ(reader.get_annotations(c("q")), nullptr);

  // Here the same name is given to two different terms, which is refused.
  EXPECT_EQ(error("(assert (! p :named m))(assert (! q :named m))"),
            "name `m' already used (line: 1)");
  // Without recording, names still stand for their terms.
  SmtLib2Parser quiet(&tm, false);
  std::istringstream in2("(assert (! x :named k))(assert (= k 3))");
  EXPECT_TRUE(quiet.parse_named(in2).empty());
  SmtLib2Parser empty(&tm, true);
  std::istringstream in3("");
  EXPECT_EQ(empty.parse(in3), tm.true_term);
  // The vector still holds three terms from the first reader; the call must clear it before
  // filling it.
  empty.get_annotated_terms(annotated);
  EXPECT_TRUE(annotated.empty());
}

TEST_F(SmtLib2ReaderTest, DefinitionsWithRecycledParameters) {
  read(decls);
  SmtLib2Parser reader(&tm, false);
  std::istringstream in(
      "(define-fun f ((a Int)) Int (+ a 1))(define-fun g ((b Int)) Int (* b 2))"
      "(define-fun h ((a Int) (b Int)) Int (- (f b) (g a)))(define-fun k () Int 7)"
      "(define-const kc Int 8)(define-fun x2 ((x Int)) Int x)"
      "(assert (= (f 3) (g 4)))(assert (= (h x y) k))(assert (= (x2 kc) x))");
  reader.parse(in);
  const std::vector<const Term_*>& list = reader.parse_list(in);
  (void)list;
  // The checks below use a new stream and reader with the same script, because `in` has already
  // been read by the parse above.
  std::istringstream again(
      "(define-fun f ((a Int)) Int (+ a 1))(define-fun g ((b Int)) Int (* b 2))"
      "(define-fun h ((a Int) (b Int)) Int (- (f b) (g a)))(define-fun k () Int 7)"
      "(define-const kc Int 8)(define-fun x2 ((x Int)) Int x)"
      "(assert (= (f 3) (g 4)))(assert (= (h x y) k))(assert (= (x2 kc) x))");
  SmtLib2Parser fresh(&tm, false);
  const auto& asserted = fresh.parse_list(again);
  ASSERT_EQ(asserted.size(), 3u);
  // Arguments are put in for the parameters: (f 3) becomes 3 + 1 and (g 4) becomes 4 * 2.
  EXPECT_EQ(asserted[0], tm.make_equal(tm.make_plus(n(3), n(1)), tm.make_times(n(4), n(2))));
  // h passes its b to f, whose own parameter is called a, and its a to g, whose parameter is
  // called b. With a = x and b = y this must give (y + 1) - (x * 2); mixing up the equally named
  // parameters would swap x and y.
  const Term_* h =
      tm.make_plus(tm.make_plus(c("y"), n(1)), tm.make_times(n(-1), tm.make_times(c("x"), n(2))));
  EXPECT_EQ(asserted[1], tm.make_equal(h, n(7)));
  // The parameter of x2 hides the declared x only inside the body, so (x2 kc) is 8 while the x on
  // the right is still the constant.
  EXPECT_EQ(asserted[2], tm.make_equal(n(8), c("x")));
  // A defined function must get exactly as many arguments as it has parameters, with matching
  // sorts. A definition may not reuse a declared name or an earlier definition. These messages
  // carry no line suffix.
  const std::vector<ScriptCase> cases = {
      {"(define-fun c0 () Int 5)(assert (c0 1))", "wrong number of arguments for symbol `c0'"},
      {"(define-fun f1 ((a Int)) Int a)(assert (= f1 1))", "Incompatible arguments to substitute"},
      {"(define-fun f1 ((a Int)) Int a)(assert (= (f1 1 2) 1))",
       "Incompatible arguments to substitute"},
      {"(define-fun f1 ((a Int)) Int a)(assert (= (f1 p) 1))",
       "substitution between terms of incompatible types"},
      {"(assert (RNE 1))", "Incompatible arguments to substitute"},
      {"(define-fun p () Bool q)", "symbol `p' already defined"},
      {"(define-fun d1 () Int 1)(define-fun d1 () Int 2)", "symbol `d1' already defined"},
  };
  for (const ScriptCase& k : cases) {
    SCOPED_TRACE(k.script);
    EXPECT_EQ(error(k.script), k.message);
  }
}

TEST_F(SmtLib2ReaderTest, LetScopesAndBoundVariables) {
  read(decls + "(declare-fun fx (Int) Int)");
  EXPECT_EQ(read("(assert (let ((z 1)) (let ((z 2)) z)))"), n(2));
  // The inner binding ends with its own let, so the sum is 2 + 1.
  EXPECT_EQ(read("(assert (let ((z 1)) (+ (let ((z 2)) z) z)))"), tm.make_plus(n(2), n(1)));
  EXPECT_EQ(read("(assert (let ((z 1) (w z)) w))"), n(1));
  // w takes the outer z, since the new z is bound after it: z + w is 5 + 3.
  EXPECT_EQ(read("(assert (let ((z 3)) (let ((w z) (z 5)) (+ z w))))"), tm.make_plus(n(5), n(3)));
  // A let name is gone once its assertion ends.
  EXPECT_EQ(error("(assert (let ((z 1)) z))(assert z)"), "unknown symbol: z");
  // Binding a name twice within one let is refused, while hiding it in a nested let is allowed.
  EXPECT_EQ(error("(assert (let ((z 1) (z 2)) z))"), "symbol `z' already defined");
  // A let may not take the name of a declared function such as fx.
  EXPECT_EQ(error("(assert (let ((fx 1)) fx))"), "symbol `fx' already defined");
  // A parameter may be named like a declared symbol.
  EXPECT_EQ(read("(define-fun par ((fx Int)) Int fx)(assert (= (par 2) 2))"),
            tm.make_equal(n(2), n(2)));

  // Two variables make two nested quantifiers, each with its variable as child 0 and its body as
  // child 1. The body of the inner one compares both variables, with v > w expected as not (v <=
  // w).
  const Term_* f = read("(assert (forall ((v Int) (w Int)) (> v w)))");
  ASSERT_TRUE(tm.is_forall(f->get_symbol(), nullptr));
  const Term_* inner = f->get_child(1);
  ASSERT_TRUE(tm.is_forall(inner->get_symbol(), nullptr));
  EXPECT_EQ(inner->get_child(1), tm.make_not(tm.make_leq(f->get_child(0), inner->get_child(0))));
  const Term_* e = read("(assert (let ((v 1)) (exists ((v Int)) (> v 0))))");
  EXPECT_EQ(e->get_child(1), tm.make_not(tm.make_leq(n(1), n(0))));
  EXPECT_EQ(error("(assert (forall ((v Int)) (v 1)))"), "wrong number of arguments for symbol `v'");
  EXPECT_EQ(error("(assert (forall ((v Int)) (> (as v Real) 0)))"),
            "bad type requested for symbol `v'");
  // The bound variable is unknown again in the next assertion.
  EXPECT_EQ(error("(assert (forall ((v Int)) p))(assert (> v 0))"), "unknown symbol: v");
  EXPECT_EQ(error("(assert (> (as x Real) 0))"), "bad type requested for symbol `x'");
  // A function that takes arguments cannot stand alone as a term.
  EXPECT_EQ(error("(assert (= fx 1))"), "symbol `fx' has non-zero arity");
}

TEST_F(SmtLib2ReaderTest, Literals) {
  // Forty digits of 4 bits give 160 bits. Upper and lower case are mixed on purpose to cover both
  // within one literal.
  const Term_* hex40 = read("(assert #x0123456789abcdefABCDEF0123456789abcdef01)");
  EXPECT_EQ(hex40, tm.make_bv_number(
                       QNumber::from_str("6495562832581790715880662546953496655653891841"), 160));
  EXPECT_EQ(read("(assert #x00ff)"), tm.make_bv_number(255, 16));
  EXPECT_EQ(read("(assert #xFF)"), tm.make_bv_number(255, 8));
  EXPECT_EQ(read("(assert #xaB)"), read("(assert #xAb)"));
  EXPECT_EQ(read("(assert #b101)"), tm.make_bv_number(5, 3));
  EXPECT_EQ(read("(assert #b0000)"), tm.make_bv_number(0, 4));
  // Seventy ones are 2^70 - 1, a value too large for a 64-bit integer, so it is compared through
  // its decimal text.
  EXPECT_EQ(read("(assert #b" + std::string(70, '1') + ")"),
            tm.make_bv_number(QNumber::from_str("1180591620717411303423"), 70));
  EXPECT_EQ(read("(assert 4.0)"), n(4));
  // A decimal with no fraction left is an Int, not a Real.
  EXPECT_EQ(TermManager::sort_of(read("(assert 4.0)")), tm.int_type);
  EXPECT_EQ(read("(assert 2.5)"), tm.make_number(QNumber(5, 2)));
  EXPECT_EQ(read("(assert 123456789012345678901234567890)"),
            tm.make_number(QNumber::from_str("123456789012345678901234567890")));
  // A numeral is named by its value's decimal text, leading zeros dropped,
  // whichever way it is made first.
  for (const auto& [text, name] : std::vector<std::pair<std::string, std::string>>{
           {"000987654321098765432109876543210", "987654321098765432109876543210"},
           {"00000000000000000000000000000000", "0"},
           {"12.50", "25/2"}}) {
    // The script makes the number first and the check below makes it from the expected name; both
    // must be the same term. 12.50 is reduced to the fraction 25/2, which is also its name.
    const Term_* t = read("(assert " + text + ")");
    EXPECT_EQ(t->get_symbol()->get_name(), name) << text;
    EXPECT_EQ(t, tm.make_number(QNumber::from_str(name))) << text;
  }
  EXPECT_EQ(read("(assert (_ bv10 32))"), tm.make_bv_number(10, 32));
  EXPECT_EQ(read("(assert (_ bv0 8))"), tm.make_bv_number(0, 8));
  // A width of zero, a second index or an argument after the literal leaves bv5 or bv10 unknown as
  // an indexed symbol.
  EXPECT_EQ(error("(assert (_ bv10 0))"), "unknown indexed symbol: bv10");
  EXPECT_EQ(error("(assert (_ bv5 8 1))"), "unknown indexed symbol: bv5");
  EXPECT_EQ(error("(assert ((_ bv5 8) 1))"), "unknown indexed symbol: bv5");
  EXPECT_EQ(error("(assert (_ bvx 8))"), "invalid argument to Number::from_str: x");
  // 8 bits hold at most 255, so the value is refused instead of being cut to 0.
  EXPECT_EQ(error("(assert (_ bv256 8))"), "the number 256 doesn't fit in 8 bits");
  EXPECT_EQ(read("(assert roundNearestTiesToEven)"), tm.make_fprounding_even());
  EXPECT_EQ(read("(assert RTP)"), tm.make_fprounding_plus_inf());
  EXPECT_EQ(read("(assert pi)"), tm.make_pi());
  // The sort in `as const` is that of the whole array; each index maps to the value 0.
  EXPECT_EQ(read("(assert ((as const (Array Int Int)) 0))"),
            tm.make_array_const(tm.get_array_type(tm.int_type, tm.int_type), n(0)));
  EXPECT_EQ(read("(assert true)"), tm.true_term);
  // A constant in parentheses without arguments is a syntax error here, although the version 1
  // reader takes `(A)` as A.
  EXPECT_EQ(error("(assert (true))"), "syntax error, unexpected ')' (line: 1)");
}

}  // namespace
