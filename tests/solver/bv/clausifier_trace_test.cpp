// The bit-blasters' trace lines: each leaf kind and each circuit names
// itself at its level under the clausifier's prefix, and a logger one level
// lower shows none of it.

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bv_blast_support.hpp"
#include "solver/bv/aig_word_clausifier.hpp"
#include "solver/bv/word_clausifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace {

using bvtest::RecordingSink;
using zelk::Configuration;
using zelk::QNumber;
using zelk::Term_;
using zelk::TermManager;

// Encodes small terms with either of two word clausifiers while a logger writes to a string, then
// searches that string for expected fragments. Each test builds a local table of cases and hands
// them one by one to check(), which builds the term, expands each fragment and calls traced() for
// the text at a given verbosity. The fixture owns the term manager and configuration used by every
// run, whereas logger, sink and clausifier are new in each call. Searches are plain substring
// finds, so neither the order of lines nor how often one occurs is tested.
constexpr int kNever = 99;  // a line this clausifier must not write at all

// Picks both the clausifier that traced() builds and the prefix that check() expects, so the two
// choices have to agree. Both places test for kDirectKind and treat any other value as the graph
// kind; a third enumerator would need its own branch in each.
enum Kind { kDirectKind, kAigKind };

// One expected fragment. A text ending in a newline pins the end of the line, while one without it
// matches just the start: "word_ule \n" cannot match the line "word_ule B..$t\n", though a bare
// "word_ule" would match both.
struct Line {
  // After the prefix; "$t" stands for the term's text. A text starting with
  // '*' is the rest of a line and is looked for anywhere.
  std::string text;
  // The lowest verbosity that shows the text, tested from both sides: 3 means found at 3 and
  // absent at 2. kNever replaces the threshold for a text that must be absent.
  int level;
};

// One row of a test's table. The lines are independent expectations about the same term, and each
// is checked with its own runs.
struct Case {
  // Shown in failure messages through SCOPED_TRACE, which is what tells apart rows that share the
  // same EXPECT lines.
  const char* name;
  Kind kind;
  // Deferred, so the term is built inside check() under the row's trace. It is called once per
  // row, and the resulting pointer serves for the printed text and for all the runs.
  std::function<const Term_*()> term;
  std::vector<Line> lines;
};

// The tables rely on this fixture's default width of 4: "stage = 3", "width: 4" and the four-entry
// bit lists would all change with another width.
class ClausifierTraceTest : public ::testing::Test {
 protected:
  const Term_* bv(const char* name, unsigned w = 4) {
    return tm.make_named_variable(name, tm.get_bv_type(w));
  }
  // Shares bv()'s default width, so a numeral and a variable can be operands of one circuit
  // without naming a width.
  const Term_* num(long v, unsigned w = 4) { return tm.make_bv_number(QNumber(v), w); }
  const Term_* boolean(const char* name) { return tm.make_named_variable(name, tm.bool_type); }

  // Everything a fresh clausifier of the kind writes while it encodes t.
  std::string traced(Kind kind, const Term_* t, int verbosity, bool fp = false) {
    // Everything that could carry state is local to the call. A new sink starts numbering
    // variables at 0 again, which "Variable $t: [ 0 ]" depends on, and a new clausifier has no
    // bits from an earlier run that could replace the encoding being traced.
    zelk::Logger logger;
    std::ostringstream out;
    logger.set_stream(out);
    logger.set_verbosity(verbosity);
    // "BV" is the section name that both expected prefixes begin with.
    logger.enable_section("BV");
    RecordingSink sink;
    if (kind == kDirectKind) {
      zelk::bv::WordClausifier wc(&tm, &cfg.theory.bv);
      // Logger and floating-point mode are set before bit_blast, because the encoding and its
      // trace happen during that call and the text is read right after it.
      wc.set_logger(&logger);
      wc.set_fp_encoding(fp);
      wc.bit_blast(t, &sink);
    } else {
      zelk::bv::AigWordClausifier wc(&tm, &cfg.theory.bv, true);
      wc.set_logger(&logger);
      wc.set_fp_encoding(fp);
      wc.bit_blast(t, &sink);
    }
    return out.str();
  }

  // Each line appears at its own level and not one level below; a line
  // marked never appears at no level.
  void check(const Case& c, bool fp = false) {
    SCOPED_TRACE(c.name);
    const Term_* t = c.term();
    const std::string prefix =
        c.kind == kDirectKind ? "BV:Word clausifier - " : "BV:AIG Word clausifier - ";
    std::ostringstream printed;
    // The expected text comes from the term printer rather than being spelled out in the tables,
    // so a change in how terms print does not break the rows.
    printed << zelk::outshallowterm(&tm, t);
    const std::string term_text = printed.str();
    for (const Line& l : c.lines) {
      // A leading '*' is a marker and is cut off: "* <=u " searches for " <=u " with no prefix.
      // Otherwise the prefix anchors the text to the start of a message, so "$t\n" does not match
      // the tail of "word_ule B..$t\n".
      std::string want = l.text[0] == '*' ? l.text.substr(1) : prefix + l.text;
      // Replaces the first "$t" only; a text with two would keep the second literally and fail to
      // match.
      const size_t at = want.find("$t");
      if (at != std::string::npos) want.replace(at, 2, term_text);
      // Has to come before the two-sided test, since kNever is no real verbosity and its run would
      // demand that the text appear. The run at 6 lies above the highest level in the tables, 5,
      // so a line written at any listed level would be caught.
      if (l.level == kNever) {
        EXPECT_EQ(traced(c.kind, t, 6, fp).find(want), std::string::npos) << want;
        continue;
      }
      const std::string shown = traced(c.kind, t, l.level, fp);
      // Prints the whole trace beside the missing text, so a renamed or moved line can be spotted
      // from the failure alone.
      EXPECT_NE(shown.find(want), std::string::npos) << want << "\n" << shown;
      // Needs a second encoding, as verbosity is fixed before the term is blasted. Without it a
      // line that had moved to a lower level would still pass.
      EXPECT_EQ(traced(c.kind, t, l.level - 1, fp).find(want), std::string::npos) << want;
    }
  }

  // No simplifier is installed on this manager. The rows need terms that reach the clausifier with
  // the operator they name, such as a multiplication by 3 or a rotation by 1.
  TermManager tm;
  Configuration cfg;
};

TEST_F(ClausifierTraceTest, LeavesNameTheirKindAndShowTheirBits) {
  // Bits print from the most significant down: 5 is 0101 in four bits, hence "F, T, F, T" for the
  // direct kind. The kNever entries keep word and Boolean leaves from passing through each other's
  // branch.
  const Case cases[] = {
      {"numeral, direct", kDirectKind, [&] { return num(5); },
       {{"word_constant $t\n", 3}, {"Constant $t: [ F, T, F, T ]\n", 3}}},
      // The graph's constants are all the one constant node.
      {"numeral, graph", kAigKind, [&] { return num(5); },
       {{"word_constant $t\n", 3}, {"Constant $t: [ 1, 1, 1, 1, ]\n", 3}}},
      {"word variable, direct", kDirectKind, [&] { return bv("x"); },
       {{"generic variable $t\n", 3}, {"word_variable $t\n", 3}, {"bool variable", kNever}}},
      {"word variable, graph", kAigKind, [&] { return bv("x"); },
       {{"generic variable $t\n", 3}, {"word_variable $t\n", 3}}},
      // The sink numbers its first fresh variable 0.
      {"Boolean variable, direct", kDirectKind, [&] { return boolean("p"); },
       {{"bool variable $t\n", 3}, {"Variable $t: [ 0 ]\n", 4}, {"word_variable", kNever}}},
      {"Boolean variable, graph", kAigKind, [&] { return boolean("p"); },
       {{"generic variable $t\n", 3}, {"bool variable", kNever}, {"Variable ", kNever}}},
      {"true, direct", kDirectKind, [&] { return tm.true_term; }, {{"bool true $t\n", 3}}},
      {"false, direct", kDirectKind, [&] { return tm.false_term; }, {{"bool false $t\n", 3}}},
      {"true, graph", kAigKind, [&] { return tm.true_term; }, {{"bool true", kNever}}},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(ClausifierTraceTest, FloatingPointLeavesNameThemselves) {
  const Case cases[] = {
      {"value", kDirectKind, [&] { return tm.make_named_variable("f", tm.get_fp_type(3, 2)); },
       {{"fp_variable $t\n", 3}, {"generic variable $t\n", 3}}},
      {"rounding mode", kAigKind,
       [&] { return tm.make_named_variable("r", tm.get_fprounding_type()); },
       {{"fp_rounding_variable $t\n", 3}}},
  };
  // Passing true turns on floating-point encoding in each run; the other tables leave it off.
  for (const Case& c : cases) check(c, true);
}

// The refusal names the term, its sort and what it is and is not.
TEST_F(ClausifierTraceTest, AnUnsupportedTermIsDescribedBeforeTheRefusal) {
  // An integer is neither a Boolean nor a bit-vector, so both kinds have to refuse it, and the
  // four flags in the expected text all read 0.
  const Term_* k = tm.make_named_variable("k", tm.int_type);
  for (const Kind kind : {kDirectKind, kAigKind}) {
    // The exception is expected at both verbosities and the description at 1 only, which shows
    // that refusing does not depend on logging.
    for (const int verbosity : {1, 0}) {
      zelk::Logger logger;
      std::ostringstream out;
      logger.set_stream(out);
      logger.set_verbosity(verbosity);
      logger.enable_section("BV");
      RecordingSink sink;
      zelk::bv::WordClausifier direct(&tm, &cfg.theory.bv);
      zelk::bv::AigWordClausifier aig(&tm, &cfg.theory.bv, false);
      // The cast gives both arms the interface type, so the conditional yields a reference to one
      // of the two objects instead of failing to find a common type. The clausifier not chosen
      // gets no logger and encodes nothing.
      zelk::bv::WordClausifierInterface& wc =
          kind == kDirectKind ? static_cast<zelk::bv::WordClausifierInterface&>(direct) : aig;
      wc.set_logger(&logger);
      EXPECT_THROW(wc.bit_blast(k, &sink), zelk::Exception);
      for (const char* part : {"Trying to bitblast the unsuported term k type:Int symbol:",
                               " number:0 function:0 bv:0 bool:0\n"})
        EXPECT_EQ(out.str().find(part) != std::string::npos, verbosity == 1) << out.str();
    }
  }
}

TEST_F(ClausifierTraceTest, GatesAndBitwiseCircuits) {
  // Direct Boolean gates write two lines, one for the term and one for the bit-level gate, while
  // the graph kind must write neither for "and". Word-level operators are named by both kinds.
  const Case cases[] = {
      {"and, direct", kDirectKind, [&] { return tm.make_and(boolean("p"), boolean("q")); },
       {{"bool and  $t\n", 3}, {"bit_and \n", 3}}},
      {"or, direct", kDirectKind, [&] { return tm.make_or(boolean("p"), boolean("q")); },
       {{"bool or $t\n", 3}, {"bit_or \n", 3}}},
      {"not, direct", kDirectKind, [&] { return tm.make_not(boolean("p")); },
       {{"bool not $t\n", 3}, {"bit_not \n", 3}}},
      {"and, graph", kAigKind, [&] { return tm.make_and(boolean("p"), boolean("q")); },
       {{"bool and", kNever}, {"bit_and", kNever}}},
      {"bvnot", kDirectKind, [&] { return tm.make_bv_not(bv("x")); }, {{"word_not $t\n", 3}}},
      {"bvand, direct", kDirectKind, [&] { return tm.make_bv_and(bv("x"), bv("y")); },
       {{"word_and B..$t\n", 3}, {"word_and \n", 3}, {"* & ", 4}}},
      {"bvand, graph", kAigKind, [&] { return tm.make_bv_and(bv("x"), bv("y")); },
       {{"word_and B..$t\n", 3}}},
      {"bvor", kAigKind, [&] { return tm.make_bv_or(bv("x"), bv("y")); }, {{"word_or $t\n", 3}}},
      {"bvxor, direct", kDirectKind, [&] { return tm.make_bv_xor(bv("x"), bv("y")); },
       {{"word_xor $t\n", 3}, {"bit xor \n", 3}}},
      {"term ite, graph", kAigKind,
       [&] { return tm.make_term_ite(boolean("p"), bv("x"), bv("y")); },
       {{"word ite $t\n", 3}}},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(ClausifierTraceTest, ComparisonsAndEquality) {
  // Both kinds name the comparison and its circuit, but the per-bit "i = " steps of ult belong to
  // the direct kind alone.
  const Case cases[] = {
      {"ult, direct", kDirectKind, [&] { return tm.make_bv_ult(bv("x"), bv("y")); },
       {{"word ult $t\n", 3},
        {"wordt ult \n", 3},
        {"* < ", 4},
        {"i = 0 x = ", 4},
        {"1; ", 4},
        {"6; ", 4}}},
      {"ult, graph", kAigKind, [&] { return tm.make_bv_ult(bv("x"), bv("y")); },
       {{"word ult $t\n", 3}, {"wordt ult \n", 3}, {"* < ", 4}, {"i = ", kNever}}},
      // The hook writes the term once more at level 4.
      {"ule, direct", kDirectKind, [&] { return tm.make_bv_ule(bv("x"), bv("y")); },
       {{"word_ule B..$t\n", 3}, {"word_ule \n", 3}, {"* <=u ", 4}, {"$t\n", 4}}},
      {"slt, graph", kAigKind, [&] { return tm.make_bv_slt(bv("x"), bv("y")); },
       {{"word_slt $t\n", 3}, {"$t [", 4}, {"* <s ", 4}}},
      {"sle, direct", kDirectKind, [&] { return tm.make_bv_sle(bv("x"), bv("y")); },
       {{"word_sle $t\n", 3}}},
      {"equality, direct", kDirectKind, [&] { return tm.make_equal(bv("x"), bv("y")); },
       {{"word equal B..$t\n", 3}, {"word equal \n", 3}}},
      // The graph's list equality writes no line of its own.
      {"comp, graph", kAigKind, [&] { return tm.make_bv_comp(bv("x"), bv("y")); },
       {{"word equal B..$t\n", 3}, {"word equal \n", kNever}}},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(ClausifierTraceTest, AddersAndMultipliers) {
  // Composite circuits also show the lines of their parts: add shows the full adder, and sub shows
  // the negation. For multiplication, the direct row with the numeral as first operand must take
  // the by-constant path and not the generic one; the graph row with the numeral second takes the
  // generic path.
  const Case cases[] = {
      {"add, direct", kDirectKind, [&] { return tm.make_bv_add(bv("x"), bv("y")); },
       {{"word_add B..$t\n", 3},
        {"word_add \n", 3},
        {"full adder \n", 3},
        {"sum_consts ", 5},
        {"i = 0 x = ", 4},
        {"   sum = ", 4},
        {"* + ", 4}}},
      {"add, graph", kAigKind, [&] { return tm.make_bv_add(bv("x"), bv("y")); },
       {{"word_add B..$t\n", 3}, {"full adder \n", 3}, {"* + ", 4}, {"sum_consts", kNever}}},
      {"neg", kDirectKind, [&] { return tm.make_bv_neg(bv("x")); },
       {{"word_neg B..$t\n", 3}, {"word_neg \n", 3}}},
      {"sub", kAigKind, [&] { return tm.make_bv_sub(bv("x"), bv("y")); },
       {{"word_sub $t\n", 3}, {"word_neg \n", 3}}},
      {"mul by numeral", kDirectKind, [&] { return tm.make_bv_mul(num(3), bv("x")); },
       {{"word_mul $t\n", 3}, {"word mul by c $t\n", 3}, {"word mul generic", kNever}}},
      {"mul", kAigKind, [&] { return tm.make_bv_mul(bv("x"), num(3)); },
       {{"word_mul $t\n", 3}, {"word mul generic $t\n", 3}}},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(ClausifierTraceTest, DividersShowTheirSteps) {
  // At width 4 the stages are numbered from 3 down to 0, and the direct udiv row looks for both
  // ends. The signed rows must pass through "word_sdiv simple", for srem as well as sdiv, and the
  // graph rows must lack the final or width summaries.
  const Case cases[] = {
      {"udiv, direct", kDirectKind, [&] { return tm.make_bv_udiv(bv("x"), bv("y")); },
       {{"word_udiv $t\n", 3},
        {"word_udiv \n", 3},
        {"* /u ", 4},
        {"stage = 3\n", 4},
        {"stage = 0\n", 4},
        {"   quotient (before) = [", 4},
        {"   remainder (before) = [", 4},
        {"      remainder (1) = [", 4},
        {"* >= ", 4},
        {"      quotient (2) = [", 4},
        {"      neg_div = [", 4},
        {"   quotient (after) = [", 4},
        {"   remainder (after) = [", 4},
        {"Final unsigned quotient = [", 4},
        {"Final unsigned remainder = [", 4}}},
      {"urem, graph", kAigKind, [&] { return tm.make_bv_urem(bv("x"), bv("y")); },
       {{"word_urem $t\n", 3}, {"stage = 0\n", 4}, {"Final unsigned", kNever}}},
      {"sdiv, direct", kDirectKind, [&] { return tm.make_bv_sdiv(bv("x"), bv("y")); },
       {{"word_sdiv B..$t\n", 3},
        {"word_sdiv simple \n", 3},
        {"width: 4 dividend: ", 4},
        {"*(4)-divisor:", 4},
        {"Final signed quotient = [", 4},
        {"Final signed remainder = [", 4}}},
      {"srem, graph", kAigKind, [&] { return tm.make_bv_srem(bv("x"), bv("y")); },
       {{"word_srem B..$t\n", 3}, {"word_sdiv simple \n", 3}, {"width:", kNever}}},
  };
  for (const Case& c : cases) check(c);
}

TEST_F(ClausifierTraceTest, ShiftsAndRewirings) {
  // The rewiring rows expect just the line naming the operator, with no circuit line of their own.
  const Case cases[] = {
      {"shl", kDirectKind, [&] { return tm.make_bv_lshl(bv("x"), bv("y")); },
       {{"word_lsl$t\n", 3}}},
      // A right shift writes its own line and the shared right shift's.
      {"lshr", kAigKind, [&] { return tm.make_bv_lshr(bv("x"), num(1)); },
       {{"word_lsr..$t\n", 3}, {"word_sr $t\n", 3}}},
      {"ashr", kDirectKind, [&] { return tm.make_bv_ashr(bv("x"), bv("y")); },
       {{"word_asr $t\n", 3}, {"word_sr $t\n", 3}}},
      {"rol", kDirectKind, [&] { return tm.make_bv_rotate_left(1, bv("x")); },
       {{"word_rol..:$t\n", 3}}},
      {"ror", kAigKind, [&] { return tm.make_bv_rotate_right(1, bv("x")); },
       {{"word_ror $t\n", 3}}},
      {"extract", kDirectKind, [&] { return tm.make_bv_extract(2, 1, bv("x")); },
       {{"word_sel $t\n", 3}}},
      {"concat", kAigKind, [&] { return tm.make_bv_concat(bv("x"), bv("y")); },
       {{"word_concat $t\n", 3}}},
      {"zext", kDirectKind, [&] { return tm.make_bv_zero_extend(2, bv("x")); },
       {{"word_zext $t\n", 3}}},
      {"sext", kAigKind, [&] { return tm.make_bv_sign_extend(2, bv("x")); },
       {{"word_sext $t\n", 3}}},
  };
  for (const Case& c : cases) check(c);
}

}  // namespace
