// Both readers on broken and extreme input: every prefix of the test
// scripts, random byte mutations and very deep terms give a term or a
// solver error, never a crash, another exception or a leak.
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "smtlib_test_util.hpp"
#include "solver/smtlib/smtlib1parser.hpp"
#include "solver/smtlib/smtlib2parser.hpp"

using zelk::SmtLib1Parser;
using zelk::SmtLib2Parser;
using zelk::Term_;
using zelk::TermManager;

namespace {

// Adjacent literals join, so this array holds two scripts, and only the commas separate them.
// RandomByteMutations picks one with i % 2, so a third script would be cut into prefixes but not
// mutated until that modulus changes.
const char* const kV2Scripts[] = {
    "(set-logic QF_AUFBV)(declare-sort U 0)(declare-sort L 1)(define-sort P (X Y) (Array X Y))\n"
    "(declare-fun x () Int)(declare-fun y () Int)(declare-fun u () U)(declare-fun l () (L Int))\n"
    "(declare-fun a () (_ BitVec 8))(declare-fun m () (P Int Int))(declare-const f Float32)\n"
    "(define-fun g ((v Int) (w Int)) Int (ite (< v w) (- v) (* 2 w)))\n"
    "(assert (! (let ((z (g x y)) (k #x0f)) (and (= z 3) (bvult (bvadd a k) #b00001111))) :named "
    "n1))\n"
    "(assert (forall ((q Int)) (exists ((r Int)) (=> (> q r) (= (select m q) (div r 2))))))\n"
    "(assert (fp.lt ((_ to_fp 8 24) RNE 0.5) (fp.add RNE f (fp #b0 #x7f "
    "#b00000000000000000000000))))\n"
    "(assert (= ((_ extract 3 0) a) (_ bv5 4) ((_ zero_extend 0) ((_ extract 3 0) a))))\n"
    "; a comment\n(check-sat)(get-value (x (g x y) \"s\" |q r|))(set-info :status sat)(exit)",
    "(declare-fun |quoted name| () Bool)(assert (! |quoted name| :k (a (_ b 7) ()) :named nm))\n"
    "(assert (distinct 1 2 3))(assert (= (abs (- 5)) (mod 7 3)))(push 1)",
};

// One script in the older benchmark syntax; the mutation test reads it as element 0 directly,
// while the prefix test loops over the array.
const char* const kV1Scripts[] = {
    "(benchmark t :logic QF_AUFBV :status sat :extrasorts (S) :extrafuns ((x Int) (b BitVec[8]) "
    "(f Int Int) (a Array[8:8])) :extrapreds ((P Int)) :source { v \\} }\n"
    " :assumption (P x) :formula (let (?v (+ x 1)) (flet ($g (< ?v 3)) (and $g (= (f ?v) 2) "
    "(= (select a bvhex0F) (extract[7:0] (concat b b))) (= bvbin0101 bv5[4])))))",
};

// Reads with a fresh reader; true when a term came back, false on a solver
// error; any other outcome fails the test.
bool reads_v2(TermManager& tm, const std::string& text) {
  SmtLib2Parser reader(&tm, true);
  std::istringstream in(text);
  try {
    // A null result also counts as false and does not fail the test, so text that merely yields no
    // term is accepted.
    return reader.parse(in) != nullptr;
  } catch (const zelk::Exception&) {
    return false;
  } catch (const std::exception& e) {
    // ADD_FAILURE records the failure and carries on, so one bad input does not hide those after
    // it; the text is printed to allow a replay.
    ADD_FAILURE() << "unexpected exception " << e.what() << " on: " << text;
    return false;
  }
}

bool reads_v1(TermManager& tm, const std::string& text) {
  SmtLib1Parser reader(&tm);
  std::istringstream in(text);
  try {
    return reader.parse(in) != nullptr;
  } catch (const zelk::Exception&) {
    return false;
  } catch (const std::exception& e) {
    ADD_FAILURE() << "unexpected exception " << e.what() << " on: " << text;
    return false;
  }
}

TEST(SmtLibRobustness, EveryPrefix) {
  for (const char* script : kV2Scripts) {
    const std::string text = script;
    // The bound is inclusive, so both the empty input and the whole script are read. The return
    // value is ignored because a cut script may be either accepted or rejected.
    for (std::size_t n = 0; n <= text.size(); ++n) {
      // A new manager for each prefix keeps symbols declared by one read from influencing the
      // next.
      TermManager tm;
      reads_v2(tm, text.substr(0, n));
    }
  }
  for (const char* script : kV1Scripts) {
    const std::string text = script;
    for (std::size_t n = 0; n <= text.size(); ++n) {
      TermManager tm;
      reads_v1(tm, text.substr(0, n));
    }
  }
}

TEST(SmtLibRobustness, RandomByteMutations) {
  // The fixed seed gives the same mutations on each run, so a failure can be repeated.
  std::mt19937 rng(20240601);
  const std::string alphabet = "()|\";:#\\ \n\r\t,{}[]!_xab01F.-+=<>?$@\x80\xff\x00";
  int reads = 0;
  for (int i = 0; i < 10000; ++i) {
    // Of each four rounds one goes to the v1 script. The others have i % 2 equal to 0, 1, 0, so
    // 5000 rounds mutate the first v2 script and 2500 the second.
    const bool v1 = i % 4 == 3;
    std::string text = v1 ? kV1Scripts[0] : kV2Scripts[i % 2];
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int e = 0; e < edits; ++e) {
      // The position may equal the size, which is valid for an insertion only; hence the bounds
      // tests in the other two cases. Adding 1 also keeps the modulus above zero once the text is
      // empty.
      std::size_t pos = rng() % (text.size() + 1);
      char ch = rng() % 2 ? alphabet[rng() % alphabet.size()] : static_cast<char>(rng() % 256);
      switch (rng() % 3) {
        case 0:
          if (pos < text.size()) text[pos] = ch;
          break;
        case 1: text.insert(pos, 1, ch); break;
        default:
          if (pos < text.size()) text.erase(pos, 1);
      }
    }
    TermManager tm;
    if (v1 ? reads_v1(tm, text) : reads_v2(tm, text)) ++reads;
  }
  // Guards against a run in which each mutated script is rejected and the term-building paths are
  // never completed.
  EXPECT_GT(reads, 0);
}

// "v" and the number, built without the operator+ chain that the compiler
// misreads at -O3.
std::string var_name(int i) {
  std::string s = std::to_string(i);
  s.insert(s.begin(), 'v');
  return s;
}

TEST(SmtLibRobustness, DeeplyNestedTerms) {
  // A reader that used one stack frame per nesting level would need a million of them here.
  const int depth = 1000000;
  TermManager tm;
  {
    // The closing parentheses are kept apart so that the same text serves as a complete script and
    // as one that ends at full depth.
    std::string text = "(declare-fun p () Bool)(assert ";
    for (int i = 0; i < depth; ++i) text += "(not ";
    text += "p";
    std::string closing(depth, ')');
    EXPECT_TRUE(reads_v2(tm, text + closing + ")"));
    EXPECT_EQ(smtlib_error_of([&] {
                SmtLib2Parser reader(&tm, false);
                std::istringstream in(text);
                reader.parse(in);
              }),
              "syntax error, unexpected $end (line: 1)");
  }
  {
    std::string text = "(declare-fun x () Int)(assert (< ";
    for (int i = 0; i < depth; ++i) {
      text += "(let ((";
      text += var_name(i);
      text += ' ';
      // Builds a chain: v0 is bound to x, v1 to v0, and so on, so the innermost v999999 still
      // means x.
      text += i ? var_name(i - 1) : std::string("x");
      text += ")) ";
    }
    text += var_name(depth - 1);
    text += std::string(depth, ')');
    text += " 1))";
    SmtLib2Parser reader(&tm, false);
    std::istringstream in(text);
    const Term_* t = reader.parse(in);
    const Term_* x = tm.make_constant(tm.signature->get_symbol("x"));
    // (< x 1) is built as not (1 <= x). The pointers can be compared because both sides come from
    // the same manager, which must return one object for equal terms.
    EXPECT_EQ(t, tm.make_not(tm.make_leq(tm.make_number(1), x)));
  }
  {
    std::string text = "(benchmark deep :extrapreds ((p)) :formula ";
    for (int i = 0; i < depth; ++i) text += "(not ";
    text += "p" + std::string(depth, ')') + ")";
    EXPECT_TRUE(reads_v1(tm, text));
  }
}

TEST(SmtLibRobustness, WideLet) {
  // One let with 100000 bindings, each seeing the ones before it.
  const int width = 100000;
  std::string text = "(declare-fun x () Int)(assert (= x (let (";
  for (int i = 0; i < width; ++i) {
    text += '(';
    text += var_name(i);
    text += ' ';
    // v1 refers to v0 of the same let, so the read succeeds only if bindings take effect one after
    // another.
    text += i ? var_name(i - 1) : std::string("x");
    text += ')';
  }
  text += ") ";
  text += var_name(width - 1);
  text += ")))";
  TermManager tm;
  EXPECT_TRUE(reads_v2(tm, text));
}

TEST(SmtLibRobustness, FailureThenCorrectedScript) {
  TermManager tm;
  const std::string good = "(declare-fun x () Int)(declare-fun p () Bool)(assert (and p (> x 2)))";
  EXPECT_FALSE(reads_v2(tm, "(declare-fun x () Int)(declare-fun p () Bool)(assert (and p (> x 2)"));
  // The lone # fails inside a let and a forall, while their local names are in scope.
  EXPECT_FALSE(
      reads_v2(tm, "(declare-fun x () Int)(assert (let ((z 1)) (forall ((q Int)) (> z #)))))"));
  // Both good reads reuse the manager that saw the failures and already holds x and p, so
  // leftovers or a refused redeclaration would show here.
  SmtLib2Parser first(&tm, false);
  std::istringstream in1(good);
  const Term_* t1 = first.parse(in1);
  SmtLib2Parser second(&tm, false);
  std::istringstream in2(good);
  EXPECT_EQ(second.parse(in2), t1);
}

TEST(SmtLibRobustness, BrokenInputStream) {
  TermManager tm;
  std::istringstream in("(assert true)");
  // The stream is broken before the first read although it holds a valid script, so the reader has
  // to tell a failed stream from an empty one.
  in.setstate(std::ios::badbit);
  SmtLib2Parser reader(&tm, false);
  EXPECT_EQ(smtlib_error_of([&] { reader.parse(in); }), "error while reading the input");
  std::istringstream in1("(benchmark b :formula true)");
  in1.setstate(std::ios::badbit);
  SmtLib1Parser reader1(&tm);
  EXPECT_EQ(smtlib_error_of([&] { reader1.parse(in1); }), "error while reading the input");
}

}  // namespace
