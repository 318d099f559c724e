// Writing SMT-LIB through the C interface and the environment: term texts,
// scripts and benchmarks under the printer options, named and annotated
// lists, FILE output with its failures, and the assertion-stack dumps. What
// is written is read back by the readers to the same terms.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "capi_fixture.hpp"
#include "lintova.h"
#include "solver/api/capi_internal.hpp"
#include "solver/api/file_ostream.hpp"
#include "solver/smtlib/smtlib1parser.hpp"
#include "solver/smtlib/smtlib2parser.hpp"

namespace {

// Each test builds terms in one environment, writes them through the C functions and checks the
// text itself, then often parses it back. Readers share the environment's term manager, so a round
// trip is checked by comparing term pointers rather than structure or text. SetUp builds small
// integer and Boolean terms with a repeated subterm for the tests to reuse. Helpers take ownership
// of returned texts, run the parsers and capture FILE output, so string and FILE writers can be
// compared byte for byte.
class SmtLibWritersTest : public CapiFixture {
 protected:
  // Unwraps the C handle to the C++ environment behind it, so terms made through either interface
  // live in the same manager and can be compared.
  zelk::Environment& environment() {
    return *zelk::capi::env_record(env)->environment;
  }
  zelk::TermManager& tm() { return *environment().get_term_manager(); }
  // Takes a text returned by the interface.
  static std::string take(char* text) {
    // EXPECT rather than ASSERT, because ASSERT can only return from a void function. The
    // placeholder returned below lets the test go on and fail with a readable text.
    EXPECT_NE(text, nullptr);
    if (text == nullptr) return "<null>";
    std::string s = text;
    // The text belongs to the caller, so it is released here once copied; callers of take have
    // nothing left to free.
    zelk_free(text);
    return s;
  }
  // Uses a fresh parser for each call, but on the fixture's term manager. With another manager the
  // returned pointer could never equal term(f).
  const zelk::Term_* read_script(const std::string& text) {
    zelk::SmtLib2Parser reader(&tm(), false);
    std::istringstream in(text);
    return reader.parse(in);
  }
  // Wraps a bare term in a command, since the script parser reads commands and not single terms.
  const zelk::Term_* read_term(const std::string& text) {
    return read_script("(.internal-parse-terms (" + text + "))");
  }
  // The handle's impl is the term pointer itself, which is what the C++ parsers return, so the two
  // can be compared directly.
  static const zelk::Term_* term(zelk_term t) { return static_cast<const zelk::Term_*>(t.impl); }
  // What `write` puts into a FILE, and its answer.
  template <class Write>
  std::pair<int, std::string> into_file(Write&& write) {
    FILE* f = std::tmpfile();
    const int answer = write(f);
    // C requires a flush or a repositioning between writing to an update stream and reading from
    // it; the rewind then puts the reading at the first byte.
    std::fflush(f);
    std::rewind(f);
    std::string text;
    // c is an int so that EOF stays distinct from every byte value; it is narrowed only when
    // appended.
    for (int c = std::fgetc(f); c != EOF; c = std::fgetc(f)) text += static_cast<char>(c);
    std::fclose(f);
    return {answer, text};
  }

  void SetUp() override {
    x = constant("x", Int());
    y = constant("y", Int());
    p = constant("p", Bool());
    sum = zelk_make_plus(env, x, y);
    // sum occurs three times here, which gives the printers a subterm to share through let or
    // define-fun. The product of sum with itself makes the formula nonlinear, matching the QF_NIA
    // logic used below.
    f = zelk_make_and(env, p, zelk_make_leq(env, sum, zelk_make_times(env, sum, sum)));
  }
  zelk_term x{}, y{}, p{}, sum{}, f{};
};

TEST_F(SmtLibWritersTest, ScriptsAndTermTextsReadBack) {
  const std::string lets = take(zelk_to_smtlib2(env, f));
  // A null logic with flag 0 is the short form's behaviour: no set-logic choice and sharing
  // through let.
  EXPECT_EQ(lets, take(zelk_to_smtlib2_ext(env, f, nullptr, 0)));
  EXPECT_NE(lets.find("(assert (let (("), std::string::npos) << lets;
  EXPECT_EQ(read_script(lets), term(f));
  const std::string defines = take(zelk_to_smtlib2_ext(env, f, "QF_NIA", 2));
  // The last argument acts as a truth value: 2 and 1 give the same text with definitions.
  EXPECT_EQ(defines, take(zelk_to_smtlib2_ext(env, f, "QF_NIA", 1)));
  // rfind from position 0 can match only at the start, so this is a prefix test: set-logic has to
  // be the first command.
  EXPECT_EQ(defines.rfind("(set-logic QF_NIA)\n", 0), 0u) << defines;
  EXPECT_NE(defines.find("(define-fun .def_"), std::string::npos);
  EXPECT_EQ(read_script(defines), term(f));
  const std::string text = take(zelk_to_smtlib2_term(env, f));
  EXPECT_EQ(text.find('\n'), std::string::npos);
  EXPECT_EQ(read_term(text), term(f));
  EXPECT_EQ(text, environment().to_smt2_string(term(f)));

  const std::string v1 = take(zelk_to_smtlib1(env, f));
  EXPECT_EQ(v1.rfind("(benchmark unnamed\n", 0), 0u);
  zelk::SmtLib1Parser reader(&tm());
  std::istringstream in(v1);
  EXPECT_EQ(reader.parse(in), term(f));
}

// The term texts and benchmarks the C writers give are read back by the C
// readers in the same environment to the very same terms. v1 takes formulas
// only, and names it writes unchanged.
TEST_F(SmtLibWritersTest, CReadersGiveBackTheWrittenTerms) {
  const zelk_type u_sort = zelk_get_simple_type(env, "U");
  // Serves both signatures: g takes only the first entry and pr takes both, by the count passed
  // along.
  zelk_type int_int[] = {Int(), Int()};
  zelk_type one_u[] = {u_sort};
  const zelk_decl g =
      zelk_declare_function(env, "g", zelk_get_function_type(env, int_int, 1, Int()));
  const zelk_decl pr =
      zelk_declare_function(env, "pr", zelk_get_function_type(env, int_int, 2, Bool()));
  const zelk_decl h =
      zelk_declare_function(env, "h", zelk_get_function_type(env, one_u, 1, u_sort));
  const zelk_term q = constant("q", Bool());
  const zelk_term r = constant("r", Real());
  const zelk_term e = constant("e", u_sort);
  const zelk_term bv = constant("bv", zelk_get_bv_type(env, 8));
  const zelk_term arr = constant("arr", zelk_get_array_type(env, Int(), Int()));
  const zelk_term spaced = constant("a b", Int());
  const zelk_term reserved = constant("let", Bool());
  const zelk_term barred = constant("a)|b", Bool());
  const zelk_term digit = constant("1st", Real());
  // Passes the address of its own by-value parameter as a one-element argument array, which lives
  // until the call has returned.
  auto uf1 = [&](zelk_decl d, zelk_term a) { return zelk_make_uf(env, d, &a); };
  auto uf2 = [&](zelk_decl d, zelk_term a, zelk_term b) {
    zelk_term args[] = {a, b};
    return zelk_make_uf(env, d, args);
  };
  auto num = [&](const char* v) { return zelk_make_number(env, v); };
  // A sum used in four places, so that it is bound once.
  const zelk_term gx = uf1(g, sum);
  // gx is passed in five times: twice in the plus, once in the times, once under g and once beside
  // it in the equality.
  const zelk_term shared = zelk_make_and(
      env, zelk_make_leq(env, zelk_make_plus(env, gx, gx), zelk_make_times(env, gx, num("3"))),
      zelk_make_equal(env, uf1(g, gx), gx));
  struct Case {
    const char* what;
    zelk_term t;
    // False skips the v1 round trip: two cases are integer terms rather than formulas, one has an
    // uninterpreted sort and one has names v1 would change.
    bool v1;
  };
  const Case cases[] = {
      {"atom", p, true},
      {"connectives",
       zelk_make_or(env, zelk_make_and(env, p, zelk_make_not(env, q)),
                    zelk_make_iff(env, q, zelk_make_not(env, p))),
       true},
      {"constants",
       zelk_make_and(env, zelk_make_true(env), zelk_make_not(env, zelk_make_false(env))), true},
      {"term ite", zelk_make_term_ite(env, p, x, zelk_make_plus(env, y, num("-2"))), false},
      {"uf", uf2(pr, x, uf1(g, y)), true},
      // v1 names uninterpreted sorts afresh (U0, U1, ...), so they do not
      // come back to the same sort.
      {"uninterpreted sort", zelk_make_equal(env, uf1(h, uf1(h, e)), e), false},
      {"uf term", uf1(g, zelk_make_times(env, num("2"), x)), false},
      {"integers",
       zelk_make_leq(env, zelk_make_plus(env, x, zelk_make_times(env, num("-3"), y)), num("7")),
       true},
      {"reals", zelk_make_leq(env, zelk_make_divide(env, r, num("3")), num("-1/2")), true},
      {"int in real", zelk_make_equal(env, zelk_make_plus(env, x, r), num("5/4")), true},
      {"floor", zelk_make_leq(env, zelk_make_floor(env, r), x), true},
      {"shared", shared, true},
      {"shared in setup", f, true},
      {"bit-vectors",
       zelk_make_bv_ult(env, zelk_make_bv_plus(env, bv, zelk_make_bv_int_number(env, 5, 8)),
                        zelk_make_bv_extract(env, 7, 0, zelk_make_bv_concat(env, bv, bv))),
       true},
      {"arrays",
       zelk_make_equal(env, zelk_make_array_read(env, zelk_make_array_write(env, arr, x, y), y), x),
       true},
      {"quoted names",
       zelk_make_and(env, zelk_make_or(env, reserved, barred),
                     zelk_make_leq(env, spaced, zelk_make_floor(env, digit))),
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Stops the whole test at a term that failed to build, since the error value has no text to
    // compare.
    ASSERT_FALSE(ZELK_ERROR_TERM(c.t)) << last_error();
    const std::string text = take(zelk_to_smtlib2_term(env, c.t));
    EXPECT_TRUE(same(zelk_from_string(env, text.c_str()), c.t)) << text << ": " << last_error();
    // Only a Boolean term can be asserted in a script, so the integer cases stop at the term text.
    if (zelk_term_get_type(c.t).impl == Bool().impl) {
      const std::string script = take(zelk_to_smtlib2(env, c.t));
      EXPECT_TRUE(same(zelk_from_smtlib2(env, script.c_str()), c.t)) << script << last_error();
    }
    if (!c.v1) continue;
    const std::string benchmark = take(zelk_to_smtlib1(env, c.t));
    EXPECT_TRUE(same(zelk_from_smtlib1(env, benchmark.c_str()), c.t)) << benchmark << last_error();
  }
  // The cases above meet what they are there for.
  EXPECT_NE(take(zelk_to_smtlib2_term(env, shared)).find("(let (("), std::string::npos);
  // Picks the quoted-names case by being last in the table; a case added after it would make the
  // checks below look at the wrong text.
  const std::string names = take(zelk_to_smtlib2_term(env, cases[std::size(cases) - 1].t));
  // Each name needs bars for its own reason: a space, a reserved word, a bar inside and a leading
  // digit. The inner bar is also escaped, so the C++ literal stands for |a)\|b|.
  for (const char* quoted : {"|a b|", "|let|", "|a)\\|b|", "|1st|"})
    EXPECT_NE(names.find(quoted), std::string::npos) << quoted << " in " << names;
}

TEST_F(SmtLibWritersTest, PrinterOptionsOfTheEnvironment) {
  zelk_config cfg = zelk_create_config();
  // Options go into the configuration before the environment is created from it. With this format
  // the number 10 in 8 bits prints as #x0a, two hexadecimal digits with the leading zero kept.
  ASSERT_EQ(zelk_set_option(cfg, "printer.bv_number_format", "2"), 0);
  ASSERT_EQ(zelk_set_option(cfg, "printer.defines_prefix", "lbl"), 0);
  zelk_env other = zelk_create_env(cfg);
  // The environment goes on working after its configuration is destroyed, as the calls below rely
  // on.
  zelk_destroy_config(cfg);
  zelk_term b =
      zelk_make_constant(other, zelk_declare_function(other, "b", zelk_get_bv_type(other, 8)));
  zelk_term lt = zelk_make_bv_ult(other, b, zelk_make_bv_int_number(other, 10, 8));
  // These terms belong to other, so the writer must be given that environment and not the
  // fixture's. Flag 1 asks for definitions, without which the prefix would not appear.
  char* script = zelk_to_smtlib2_ext(other, zelk_make_and(other, lt, lt), nullptr, 1);
  ASSERT_NE(script, nullptr);
  const std::string text = script;
  zelk_free(script);
  EXPECT_NE(text.find("(bvult b #x0a)"), std::string::npos) << text;
  EXPECT_NE(text.find("(define-fun lbl"), std::string::npos) << text;
  zelk_destroy_env(other);
}

TEST_F(SmtLibWritersTest, Failures) {
  zelk_type int_sort = Int();
  zelk_decl pred =
      zelk_declare_function(env, "pred", zelk_get_function_type(env, &int_sort, 1, Bool()));
  zelk_term v = zelk_make_variable(env, "v", Int());
  zelk_term args[] = {v};
  zelk_term q = zelk_make_forall(env, v, zelk_make_uf(env, pred, args));
  // The short form shares through let, which is refused for quantifiers; the same formula is
  // written once definitions are asked for.
  EXPECT_EQ(zelk_to_smtlib2(env, q), nullptr);
  EXPECT_EQ(last_error(), "printing without use-defines is not supported for quantified formulas");
  EXPECT_NE(take(zelk_to_smtlib2_ext(env, q, nullptr, 1)).find("(forall ((v Int))"),
            std::string::npos);
  zelk_term u =
      zelk_make_constant(env, zelk_declare_function(env, "u", zelk_get_fp_type(env, 8, 23)));
  EXPECT_EQ(zelk_to_smtlib1(env, zelk_make_fp_isnan(env, u)), nullptr);
  EXPECT_NE(last_error().find(" unsupported in SMT-LIB v1"), std::string::npos) << last_error();
  // A handle with a null impl is the error value: it is reported as a failure instead of being
  // followed.
  EXPECT_EQ(zelk_to_smtlib2_term(env, zelk_term{nullptr}), nullptr);
  EXPECT_EQ(last_error(), "invalid term handle (the error value)");
  EXPECT_EQ(zelk_to_smtlib2_term(zelk_env{nullptr}, x), nullptr);
}

TEST_F(SmtLibWritersTest, FileOutput) {
  // The two bindings are reused below: std::tie assigns each later result to them.
  auto [answer, text] = into_file([&](FILE* out) { return zelk_to_smtlib2_file(env, f, out); });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(text, take(zelk_to_smtlib2(env, f)));
  std::tie(answer, text) =
      into_file([&](FILE* out) { return zelk_to_smtlib2_ext_file(env, f, "ALL", 1, out); });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(text, take(zelk_to_smtlib2_ext(env, f, "ALL", 1)));
  std::tie(answer, text) = into_file([&](FILE* out) { return zelk_to_smtlib1_file(env, f, out); });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(text, take(zelk_to_smtlib1(env, f)));

  // A missing FILE and a FILE that refuses the text are failures, with 1
  // (not -1) for the v1 writer.
  EXPECT_EQ(zelk_to_smtlib2_file(env, f, nullptr), -1);
  EXPECT_EQ(last_error(), "null stream where an output file is required");
  EXPECT_EQ(zelk_to_smtlib1_file(env, f, nullptr), 1);
  zelk_term terms[] = {p};
  char* names[] = {const_cast<char*>("n")};
  EXPECT_EQ(zelk_named_list_to_smtlib2_file(env, 1, names, terms, nullptr), -1);
  // This device opens normally but refuses written bytes as if the disk were full. Since stdio
  // buffers a short text, the refusal may show only at a flush, and the writers must notice it
  // before they return. Where the device does not exist, this part is skipped.
  FILE* full = std::fopen("/dev/full", "w");
  if (full != nullptr) {
    EXPECT_EQ(zelk_to_smtlib2_ext_file(env, f, nullptr, 1, full), -1);
    EXPECT_EQ(last_error(), "error while writing the output");
    EXPECT_EQ(zelk_to_smtlib1_file(env, f, full), 1);
    std::fclose(full);
  }
  // The C++ stream itself.
  zelk::file_ostream none(nullptr);
  none << "dropped";
  EXPECT_FALSE(none.finish());
}

TEST_F(SmtLibWritersTest, NamedAndAnnotatedLists) {
  // p is listed twice to check that both names end up on one annotated term, and sum is an
  // integer, so names are not limited to formulas.
  zelk_term terms[] = {p, f, p, sum};
  char* names[] = {const_cast<char*>("a"), const_cast<char*>("form"), const_cast<char*>("b"),
                   const_cast<char*>("s")};
  const std::string script = take(zelk_named_list_to_smtlib2(env, 4, names, terms));
  EXPECT_NE(script.find("(! p :named a :named b)"), std::string::npos) << script;
  EXPECT_NE(script.find(":named form)"), std::string::npos) << script;
  // The expected ending has 14 characters: 13 for the command and one for the newline.
  EXPECT_EQ(script.substr(script.size() - 14), "(assert true)\n");
  zelk::SmtLib2Parser reader(&tm(), true);
  std::istringstream in(script);
  std::vector<std::pair<std::string, const zelk::Term_*>> got;
  for (const auto& n : reader.parse_named(in)) got.emplace_back(n.name, n.term);
  // Sorting makes the comparison independent of the order in which the reader gives the names.
  // They are all different, so the term pointers never decide the order.
  std::sort(got.begin(), got.end());
  const std::vector<std::pair<std::string, const zelk::Term_*>> expected = {
      {"a", term(p)}, {"b", term(p)}, {"form", term(f)}, {"s", term(sum)}};
  EXPECT_EQ(got, expected);
  // A name that is no plain symbol goes between bars.
  char* odd[] = {const_cast<char*>("the formula")};
  EXPECT_NE(take(zelk_named_list_to_smtlib2(env, 1, odd, terms)).find(":named |the formula|)"),
            std::string::npos);

  // Keys and values alternate in one flat array, one pair per term: term i has its key at 2*i and
  // its value at 2*i+1. Two terms thus need these four strings.
  char* annots[] = {const_cast<char*>("rank"), const_cast<char*>("3"),
                    const_cast<char*>("pattern"), const_cast<char*>("(x y)")};
  zelk_term two[] = {f, sum};
  const std::string annotated = take(zelk_annotated_list_to_smtlib2(env, 2, two, annots));
  EXPECT_NE(annotated.find(" :rank 3)"), std::string::npos) << annotated;
  EXPECT_NE(annotated.find(" :pattern (x y))"), std::string::npos) << annotated;
  auto [answer, text] = into_file(
      [&](FILE* out) { return zelk_annotated_list_to_smtlib2_file(env, 2, two, annots, out); });
  EXPECT_EQ(answer, 0);
  EXPECT_EQ(text, annotated);

  EXPECT_EQ(zelk_named_list_to_smtlib2(env, 1, nullptr, terms), nullptr);
  EXPECT_EQ(last_error(), "null string where a text is required");
  std::ostringstream out;
  // One term with no annotation is refused before anything is written, so the stream stays empty;
  // the same holds below for too many annotations.
  EXPECT_THROW(environment().to_smt2_script(out, {term(p)}, {}), zelk::Exception);
  EXPECT_EQ(out.str(), "");
  try {
    environment().to_smt2_script(out, {term(p)}, {{"pattern", "x"}, {"pattern", "y"}});
    ADD_FAILURE() << "two annotations for one term were taken";
  } catch (const zelk::Exception& e) {
    EXPECT_STREQ(e.what(), "terms and annotations must have the same size");
  }
  EXPECT_EQ(out.str(), "");
}

// Every annotated list the writer gives reads back, pair for pair; a key
// the reader would not take as an attribute keyword is refused by name, by
// the text and the FILE writer alike, rather than written into a script that
// fails to read.
TEST_F(SmtLibWritersTest, AnnotatedListKeysReadBackOrAreRefused) {
  const std::string reserved = " is reserved for objectives and would not read back as an attribute";
  // Begins with the quote that closes the one opened before the key in the table, so an empty key
  // shows as `'.
  const std::string no_keyword = "' is no SMT-LIB keyword and would not read back";
  struct Case {
    const char* key;
    std::string refusal;  // empty: written and read back
  };
  // Four reserved words, four malformed keys, then four that are accepted. weights and identity
  // start with reserved words, which shows that the whole key is compared and not a prefix.
  const Case cases[] = {
      {"weight", "annotation keyword :weight" + reserved},
      {"id", "annotation keyword :id" + reserved},
      {"signed", "annotation keyword :signed" + reserved},
      {"dweight", "annotation keyword :dweight" + reserved},
      {"", "annotation keyword `" + no_keyword},
      {"a b", "annotation keyword `a b" + no_keyword},
      {"a)", "annotation keyword `a)" + no_keyword},
      {"a/b", "annotation keyword `a/b" + no_keyword},
      {"weights", ""},
      {"identity", ""},
      {"note", ""},
      {"x.y-z?", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    char* annots[] = {const_cast<char*>(c.key), const_cast<char*>("5")};
    zelk_term one[] = {f};
    char* written = zelk_annotated_list_to_smtlib2(env, 1, one, annots);
    // Both writers run before the branch, so refused and accepted keys are tested on each of them.
    auto [answer, text] = into_file(
        [&](FILE* out) { return zelk_annotated_list_to_smtlib2_file(env, 1, one, annots, out); });
    if (!c.refusal.empty()) {
      EXPECT_EQ(written, nullptr);
      EXPECT_EQ(answer, -1);
      // The message checked is the one left by the later call, the FILE writer's.
      EXPECT_EQ(last_error(), c.refusal);
      // The key is checked before output starts: a refusal leaves no partial script in the file.
      EXPECT_EQ(text, "");
      zelk_free(written);
      continue;
    }
    const std::string script = take(written);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(text, script);
    size_t n = 0;
    zelk_term* terms = nullptr;
    char** texts = nullptr;
    // On success the reader hands over an array of terms and an array of texts, with key and value
    // alternating as in the writer's input.
    ASSERT_EQ(zelk_annotated_list_from_smtlib2(env, script.c_str(), &n, &terms, &texts), 0)
        << last_error() << "\n" << script;
    ASSERT_EQ(n, 1u);
    EXPECT_EQ(terms[0].impl, f.impl);
    EXPECT_STREQ(texts[0], c.key);
    EXPECT_STREQ(texts[1], "5");
    // The caller owns each string as well as both arrays, so the strings go first, while the array
    // holding them can still be read.
    zelk_free(texts[0]);
    zelk_free(texts[1]);
    zelk_free(texts);
    zelk_free(terms);
  }
}

TEST_F(SmtLibWritersTest, AssertionStackDumps) {
  zelk_term g = zelk_make_not(env, p);
  f = zelk_make_or(env, p, zelk_make_equal(env, x, y));
  ASSERT_EQ(zelk_assert_formula(env, f), 0);
  // Puts the second assertion on a level of its own; this is what the separator numbered 1 shows
  // in the plain dump.
  ASSERT_EQ(zelk_push_backtrack_point(env), 0);
  ASSERT_EQ(zelk_assert_formula(env, g), 0);
  std::ostringstream dump;
  environment().dump_assertion_stack(dump);
  EXPECT_EQ(dump.str(), "(or p (= x y))\n----- 1 -----\n(not p)\n\n");

  // The process id keeps test processes running at the same time from writing to the same file.
  const std::string path = testing::TempDir() + "zelk_dump_test_" + std::to_string(::getpid()) + ".smt2";
  environment().dump_assertion_stack_smtlib(path.c_str());
  FILE* file = std::fopen(path.c_str(), "r");
  ASSERT_NE(file, nullptr);
  std::string text;
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) text += static_cast<char>(c);
  std::fclose(file);
  // Removed before the content is compared, so a mismatch leaves no file behind.
  std::remove(path.c_str());
  // The script's assertions come back as one conjunction, folded from true in assertion order:
  // (true and f) and g. The expected term is built with the same nesting because pointers are
  // compared, and the backtrack level leaves no trace in it.
  EXPECT_EQ(read_script(text), tm().make_and(tm().make_and(tm().true_term, term(f)), term(g)));
}

}  // namespace
