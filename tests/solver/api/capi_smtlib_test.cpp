// Reading SMT-LIB through the C interface and the environment: every reader
// gives its term or list, compared with terms built by the interface's own
// builders (so simplification applies to both); refusals leave the
// environment as it was.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "capi_fixture.hpp"
#include "optilintova.h"
#include "solver/api/capi_internal.hpp"

namespace {

// A FILE holding `text`, read from its start; closed with the holder.
class TextFile {
 public:
  explicit TextFile(const std::string& text) : f_(std::tmpfile()) {
    EXPECT_NE(f_, nullptr);
    std::fwrite(text.data(), 1, text.size(), f_);
    std::rewind(f_);
  }
  ~TextFile() { std::fclose(f_); }
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  FILE* get() const { return f_; }

 private:
  FILE* f_;
};

struct NamedList {
  int status = 99;
  std::vector<std::pair<std::string, zelk_term>> entries;
};

struct AnnotatedList {
  int status = 99;
  std::vector<zelk_term> terms;
  std::vector<std::pair<std::string, std::string>> annotations;
};

class CapiSmtLibTest : public CapiFixture {
 protected:
  CapiSmtLibTest() {
    p = constant("p", Bool());
    q = constant("q", Bool());
    x = constant("x", Int());
    y = constant("y", Int());
  }

  zelk_term num(const char* v) { return zelk_make_number(env, v); }
  zelk_term conj(zelk_term a, zelk_term b) { return zelk_make_and(env, a, b); }
  zelk::Environment& environment() {
    return *zelk::capi::env_record(env)->environment;
  }
  std::vector<zelk_term> asserted() {
    size_t n = 0;
    zelk_term* terms = zelk_get_asserted_formulas(env, &n);
    std::vector<zelk_term> out(terms, terms + n);
    zelk_free(terms);
    return out;
  }

  // Takes over the C blocks of a named list.
  NamedList named(const std::function<int(size_t*, char***, zelk_term**)>& read) {
    NamedList out;
    size_t n = 77;
    char** names = nullptr;
    zelk_term* terms = nullptr;
    out.status = read(&n, &names, &terms);
    if (out.status != 0) {
      EXPECT_EQ(n, 77u);
      EXPECT_EQ(names, nullptr);
      EXPECT_EQ(terms, nullptr);
      return out;
    }
    EXPECT_NE(names, nullptr);
    EXPECT_NE(terms, nullptr);
    for (size_t i = 0; i < n; ++i) {
      out.entries.emplace_back(names[i], terms[i]);
      zelk_free(names[i]);
    }
    zelk_free(names);
    zelk_free(terms);
    return out;
  }
  AnnotatedList annotated(const std::function<int(size_t*, zelk_term**, char***)>& read) {
    AnnotatedList out;
    size_t n = 77;
    zelk_term* terms = nullptr;
    char** annots = nullptr;
    out.status = read(&n, &terms, &annots);
    if (out.status != 0) {
      EXPECT_EQ(n, 77u);
      EXPECT_EQ(terms, nullptr);
      EXPECT_EQ(annots, nullptr);
      return out;
    }
    EXPECT_NE(terms, nullptr);
    EXPECT_NE(annots, nullptr);
    for (size_t i = 0; i < n; ++i) {
      out.terms.push_back(terms[i]);
      out.annotations.emplace_back(annots[2 * i], annots[2 * i + 1]);
      zelk_free(annots[2 * i]);
      zelk_free(annots[2 * i + 1]);
    }
    zelk_free(terms);
    zelk_free(annots);
    return out;
  }

  zelk_term p{}, q{}, x{}, y{};
};

constexpr const char* kScript =
    "(set-logic QF_LIA)\n"
    "(declare-fun z () Int)\n"
    "(assert (! (<= x 3) :named small))\n"
    "(check-sat)\n"
    "(assert (! (and p q) :named both :note \"(a note)\"))\n"
    "(get-model)\n";

constexpr const char* kBenchmark =
    "(benchmark b\n"
    " :logic QF_LIA\n"
    " :extrafuns ((w Int))\n"
    " :assumption p\n"
    " :formula (<= (+ x w) 3))\n";

TEST_F(CapiSmtLibTest, ScriptsFromTextAndFile) {
  const zelk_term small = zelk_make_leq(env, x, num("3"));
  const zelk_term script = conj(conj(zelk_make_true(env), small), conj(p, q));
  TextFile file(kScript);
  EXPECT_TRUE(same(zelk_from_smtlib2(env, kScript), script)) << last_error();
  EXPECT_TRUE(same(zelk_from_smtlib2_file(env, file.get()), script)) << last_error();
  EXPECT_TRUE(same(zelk_from_smtlib2(env, "(assert p)"), p));
  EXPECT_TRUE(same(zelk_from_smtlib2(env, "(set-logic QF_LIA)(check-sat)"), zelk_make_true(env)));
}

// A script is decided as its query: the assertions after the last
// reset-assertions before its first check command (and the assumptions of
// check-sat-assuming), nothing before; later checks of the same query over
// more assertions are answered with it. Each row names what must hold in a
// sat model; a model is also checked against the query the reader gave.
TEST(CapiSmtLibScripts, ResetAssertionsBeforeTheQueryIsDecidedAsSmtLibMeansIt) {
  struct Case {
    const char* script;
    zelk_result answer;
    const char* holds;  // read in the same environment; must be true in the model
  };
  const char* decls = "(declare-fun x () Int)(declare-fun p () Bool)";
  const std::vector<Case> cases = {
      {"(assert (= 0 1))(reset-assertions)(check-sat)", ZELK_SAT, "true"},
      {"(assert (= x 0))(assert (= x 1))(reset-assertions)(assert (> x 5))(check-sat)", ZELK_SAT,
       "(> x 5)"},
      {"(assert (> x 5))(reset-assertions)(assert (< x 0))(check-sat-assuming ((> x (- 3))))",
       ZELK_SAT, "(and (< x 0) (> x (- 3)))"},
      {"(assert (< x 9))(reset-assertions)(assert (< x 0))(check-sat-assuming ((> x 3)))",
       ZELK_UNSAT, nullptr},
      {"(assert (< x 0))(reset-assertions)(assert p)(reset-assertions)(assert (> x 2))(check-sat)",
       ZELK_SAT, "(> x 2)"},
      {"(assert (< x 0))(reset-assertions)(declare-fun x () Int)(assert (> x 0))(check-sat)",
       ZELK_SAT, "(> x 0)"},
      // A reset after the query leaves the query whole.
      {"(assert (< x 0))(assert p)(check-sat)(reset-assertions)", ZELK_SAT, "(and (< x 0) p)"},
      {"(assert (< x 0))(check-sat-assuming ((> x 0)))(reset-assertions)", ZELK_UNSAT, nullptr},
      // Several checks of one query: the assertions decided together.
      {"(assert (> x 0))(check-sat)(assert (< x 5))(check-sat)", ZELK_SAT, "(and (> x 0) (< x 5))"},
      {"(assert (> x 0))(check-sat)(get-model)(assert (< x 0))(check-sat)", ZELK_UNSAT, nullptr},
      {"(assert p)(reset-assertions)(assert (> x 7))(check-sat)(check-sat)", ZELK_SAT, "(> x 7)"},
      {"(assert p)(check-sat-assuming ((> x 2)))(assert (< x 9))(check-sat-assuming ((> x 2)))",
       ZELK_SAT, "(and p (> x 2) (< x 9))"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.script);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    const zelk_term query = zelk_from_smtlib2(env, (std::string(decls) + k.script).c_str());
    ASSERT_FALSE(ZELK_ERROR_TERM(query)) << zelk_last_error_message(env);
    ASSERT_EQ(zelk_assert_formula(env, query), 0) << zelk_last_error_message(env);
    EXPECT_EQ(zelk_solve(env), k.answer);
    if (k.answer == ZELK_SAT) {
      const zelk_term holds = zelk_from_smtlib2(env, (std::string("(assert ") + k.holds + ")").c_str());
      ASSERT_FALSE(ZELK_ERROR_TERM(holds)) << zelk_last_error_message(env);
      zelk_model m = zelk_get_model(env);
      ASSERT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
      for (const zelk_term t : {query, holds}) {
        const zelk_term v = zelk_model_eval(m, t);
        EXPECT_TRUE(!ZELK_ERROR_TERM(v) && zelk_term_is_true(env, v)) << term_text(t);
      }
      zelk_destroy_model(m);
    }
    zelk_destroy_env(env);
  }
}

TEST_F(CapiSmtLibTest, BenchmarkFormulaWithAssumptions) {
  TextFile file(kBenchmark);
  const zelk_term read_text = zelk_from_smtlib1(env, kBenchmark);
  ASSERT_FALSE(ZELK_ERROR_TERM(read_text)) << last_error();
  const zelk_term w = zelk_from_string(env, "w");
  ASSERT_FALSE(ZELK_ERROR_TERM(w)) << last_error();
  const zelk_term expected = conj(zelk_make_leq(env, zelk_make_plus(env, x, w), num("3")), p);
  EXPECT_TRUE(same(read_text, expected));
  EXPECT_TRUE(same(zelk_from_smtlib1_file(env, file.get()), expected)) << last_error();
}

TEST_F(CapiSmtLibTest, TermTexts) {
  struct Case {
    const char* text;
    zelk_term expected;
  };
  const zelk_term t = zelk_make_true(env);
  const Case cases[] = {
      {"(and p q)", conj(p, q)},
      {"p q", conj(conj(t, p), q)},
      {"(<= (+ x y) 7) ; a comment on the last line",
       zelk_make_leq(env, zelk_make_plus(env, x, y), num("7"))},
      {"(! p :note \")) ((\")", p},
      {"(! p :note \"say \"\")\"\" twice\")", p},
      {"|p|\n;)\n", p},
      {"(let ((r (+ x 1))) (<= r r))",
       zelk_make_leq(env, zelk_make_plus(env, x, num("1")), zelk_make_plus(env, x, num("1")))},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(same(zelk_from_string(env, c.text), c.expected)) << c.text << ": " << last_error();
  }
  // A symbol whose quoted name holds a parenthesis and an escaped bar.
  const zelk_term odd = constant("a)|b", Bool());
  EXPECT_TRUE(same(zelk_from_string(env, "(and |a)\\|b| p)"), conj(odd, p))) << last_error();
}

// A term text that would leave the term list, or is not a list of terms, is
// refused and leaves nothing behind: no declaration, no assertion.
TEST_F(CapiSmtLibTest, TermTextsHoldTermsOnly) {
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"p)) (declare-fun z () Bool) (.internal-parse-terms (z",
       "a term text holds terms only: unmatched ')' (line: 1)"},
      {"p\n(and p q)))(declare-fun z () Bool)(assert z)(.internal-parse-terms (z",
       "a term text holds terms only: unmatched ')' (line: 2)"},
      {"p) (declare-fun z () Bool", "a term text holds terms only: unmatched ')' (line: 1)"},
      {"(and p q", "a term text holds terms only: unclosed '(' at the end of the text"},
      {"(! p :note \"open", "a term text holds terms only: unterminated string literal"},
      {"|p", "a term text holds terms only: unterminated quoted symbol"},
      {"|p\\|", "a term text holds terms only: unterminated quoted symbol"},
      {"(declare-fun z () Bool)", "syntax error, unexpected declare-fun (line: 1)"},
      {"(assert z)", ""},
      {"", "a term text holds one or more terms: this one holds none"},
      {" \n\t; p\n;", "a term text holds one or more terms: this one holds none"},
  };
  zelk_assert_formula(env, p);
  for (const Case& c : cases) {
    EXPECT_TRUE(ZELK_ERROR_TERM(zelk_from_string(env, c.text))) << c.text;
    if (c.message[0] != '\0') {
      EXPECT_EQ(last_error(), c.message) << c.text;
    }
    EXPECT_EQ(environment().get_symbol("z"), nullptr) << c.text;
  }
  std::vector<zelk_term> now = asserted();
  ASSERT_EQ(now.size(), 1u);
  EXPECT_TRUE(same(now[0], p));
  EXPECT_TRUE(same(zelk_from_string(env, "p"), p));
}

// Random changes of term texts that hide commands behind an early ')': each
// gives a term or an error, and no command ever runs.
TEST_F(CapiSmtLibTest, MutatedTermTextsNeverRunACommand) {
  const std::string bases[] = {
      "(and p q)) (declare-fun zz () Bool) (.internal-parse-terms (zz",
      "(! p :note \"a)\") |q|) (declare-fun zz () Bool) (assert zz) (.internal-parse-terms (zz",
      "(let ((r (+ x 1))) (<= r y)) ; c\n) (declare-fun zz () Int) (.internal-parse-terms ((<= zz "
      "0)",
  };
  const char alphabet[] = "()|\";\\\n zpq";
  std::mt19937 rng(36);
  int terms = 0;
  for (int i = 0; i < 10000; ++i) {
    std::string text = bases[i % 3];
    for (unsigned edits = 1 + rng() % 4; edits > 0 && !text.empty(); --edits) {
      const size_t at = rng() % text.size();
      const char c = rng() % 4 == 0 ? static_cast<char>(1 + rng() % 255)
                                    : alphabet[rng() % (sizeof alphabet - 1)];
      switch (rng() % 3) {
        case 0: text[at] = c; break;
        case 1: text.erase(at, 1); break;
        default: text.insert(at, 1, c); break;
      }
    }
    if (!ZELK_ERROR_TERM(zelk_from_string(env, text.c_str()))) ++terms;
    ASSERT_EQ(environment().get_symbol("zz"), nullptr) << text;
  }
  EXPECT_TRUE(asserted().empty());
  RecordProperty("terms", terms);
}

TEST_F(CapiSmtLibTest, OneScriptReadTwiceGivesTheSameTerm) {
  const char* script =
      "(declare-fun a () (_ BitVec 8))(declare-sort U 0)(declare-fun u () U)(declare-fun f (U) U)\n"
      "(define-fun g ((v (_ BitVec 8))) (_ BitVec 8) (bvadd v #x01))\n"
      "(assert (= (g a) #b00000111))(assert (= (f u) u))";
  const zelk_term first = zelk_from_smtlib2(env, script);
  ASSERT_FALSE(ZELK_ERROR_TERM(first)) << last_error();
  EXPECT_TRUE(same(zelk_from_smtlib2(env, script), first)) << last_error();
  TextFile file(script);
  EXPECT_TRUE(same(zelk_from_smtlib2_file(env, file.get()), first)) << last_error();
  EXPECT_TRUE(same(zelk_from_smtlib1(env, kBenchmark), zelk_from_smtlib1(env, kBenchmark)));
  EXPECT_TRUE(same(zelk_from_string(env, "(= (f u) u)"), zelk_from_string(env, "(= (f u) u)")));
}

TEST_F(CapiSmtLibTest, FailureLeavesTheAssertionsAndACorrectedScriptReads) {
  zelk_assert_formula(env, p);
  zelk_push_backtrack_point(env);
  zelk_assert_formula(env, q);
  const std::vector<zelk_term> before = asserted();
  const char* broken = "(declare-fun k () Int)(assert (<= k 1))(assert (<= k (+ 2 true)))";
  const char* fixed = "(declare-fun k () Int)(assert (<= k 1))(assert (<= k (+ 2 3)))";
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, broken)));
  EXPECT_EQ(last_error(),
            "type error. term `true` has type Bool, but Real was expected. (make_plus)");
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, "(push 1)")));
  EXPECT_EQ(last_error(), "unsupported command: push (line: 1)");
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_from_smtlib1(env, "(benchmark b :formula (and p ?r))")));
  EXPECT_EQ(last_error(), "unknown symbol: ?r (line: 1)");
  const std::vector<zelk_term> after = asserted();
  ASSERT_EQ(after.size(), before.size());
  for (size_t i = 0; i < after.size(); ++i) EXPECT_TRUE(same(after[i], before[i]));
  EXPECT_EQ(zelk_num_backtrack_points(env), 1u);

  // The declaration the broken script made stays, and the same declaration
  // in the corrected script finds it.
  const zelk_term got = zelk_from_smtlib2(env, fixed);
  ASSERT_FALSE(ZELK_ERROR_TERM(got)) << last_error();
  const zelk_term k = zelk_from_string(env, "k");
  const zelk_term expected = conj(conj(zelk_make_true(env), zelk_make_leq(env, k, num("1"))),
                                  zelk_make_leq(env, k, zelk_make_plus(env, num("2"), num("3"))));
  EXPECT_TRUE(same(got, expected));
}

TEST_F(CapiSmtLibTest, NamedLists) {
  TextFile file(kScript);
  const zelk_term small = zelk_make_leq(env, x, num("3"));
  for (bool from_file : {false, true}) {
    NamedList got = named([&](size_t* n, char*** names, zelk_term** terms) {
      return from_file ? zelk_named_list_from_smtlib2_file(env, file.get(), n, names, terms)
                       : zelk_named_list_from_smtlib2(env, kScript, n, names, terms);
    });
    ASSERT_EQ(got.status, 0) << last_error();
    ASSERT_EQ(got.entries.size(), 2u);
    EXPECT_EQ(got.entries[0].first, "small");
    EXPECT_TRUE(same(got.entries[0].second, small));
    EXPECT_EQ(got.entries[1].first, "both");
    EXPECT_TRUE(same(got.entries[1].second, conj(p, q)));
  }
  NamedList none = named([&](size_t* n, char*** names, zelk_term** terms) {
    return zelk_named_list_from_smtlib2(env, "(assert p)", n, names, terms);
  });
  EXPECT_EQ(none.status, 0);
  EXPECT_TRUE(none.entries.empty());
}

TEST_F(CapiSmtLibTest, AnnotatedLists) {
  TextFile file(kScript);
  const zelk_term small = zelk_make_leq(env, x, num("3"));
  for (bool from_file : {false, true}) {
    AnnotatedList got = annotated([&](size_t* n, zelk_term** terms, char*** annots) {
      return from_file ? zelk_annotated_list_from_smtlib2_file(env, file.get(), n, terms, annots)
                       : zelk_annotated_list_from_smtlib2(env, kScript, n, terms, annots);
    });
    ASSERT_EQ(got.status, 0) << last_error();
    ASSERT_EQ(got.terms.size(), 3u);
    // In the order the term manager made the terms, each term's annotations
    // in the order written.
    EXPECT_TRUE(same(got.terms[0], small));
    EXPECT_TRUE(same(got.terms[1], conj(p, q)));
    EXPECT_TRUE(same(got.terms[2], conj(p, q)));
    using A = std::pair<std::string, std::string>;
    EXPECT_EQ(got.annotations,
              (std::vector<A>{{"named", "small"}, {"named", "both"}, {"note", "(a note)"}}));
  }
  // No annotation: count 0 and two valid arrays.
  size_t n = 5;
  zelk_term* terms = nullptr;
  char** annots = nullptr;
  EXPECT_EQ(zelk_annotated_list_from_smtlib2(env, "(assert p)", &n, &terms, &annots), 0);
  EXPECT_EQ(n, 0u);
  EXPECT_NE(terms, nullptr);
  EXPECT_NE(annots, nullptr);
  zelk_free(terms);
  zelk_free(annots);
}

// A null text, a null FILE, a FILE that cannot be read and a null result
// pointer are failures with a message, never an empty input.
TEST_F(CapiSmtLibTest, RefusedInputs) {
  const std::string null_text = "null string where a text is required";
  const std::string null_file = "null stream where SMT-LIB input is required";
  const std::string null_out = "null pointer where a result is written";
  const std::string read_error = "error while reading the input";
  FILE* directory = std::fopen(".", "r");
  ASSERT_NE(directory, nullptr);
  size_t n = 0;
  char** texts = nullptr;
  zelk_term* terms = nullptr;

  struct Case {
    const char* what;
    std::function<bool()> fails;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"string null", [&] { return ZELK_ERROR_TERM(zelk_from_string(env, nullptr)); }, null_text},
      {"v2 null", [&] { return ZELK_ERROR_TERM(zelk_from_smtlib2(env, nullptr)); }, null_text},
      {"v1 null", [&] { return ZELK_ERROR_TERM(zelk_from_smtlib1(env, nullptr)); }, null_text},
      {"named null",
       [&] { return zelk_named_list_from_smtlib2(env, nullptr, &n, &texts, &terms) == -1; },
       null_text},
      {"annotated null",
       [&] { return zelk_annotated_list_from_smtlib2(env, nullptr, &n, &terms, &texts) == -1; },
       null_text},
      {"v2 file null", [&] { return ZELK_ERROR_TERM(zelk_from_smtlib2_file(env, nullptr)); },
       null_file},
      {"v1 file null", [&] { return ZELK_ERROR_TERM(zelk_from_smtlib1_file(env, nullptr)); },
       null_file},
      {"named file null",
       [&] { return zelk_named_list_from_smtlib2_file(env, nullptr, &n, &texts, &terms) == -1; },
       null_file},
      {"annotated file null",
       [&] {
         return zelk_annotated_list_from_smtlib2_file(env, nullptr, &n, &terms, &texts) == -1;
       },
       null_file},
      {"v2 file unreadable",
       [&] { return ZELK_ERROR_TERM(zelk_from_smtlib2_file(env, directory)); }, read_error},
      {"v1 file unreadable",
       [&] { return ZELK_ERROR_TERM(zelk_from_smtlib1_file(env, directory)); }, read_error},
      {"named file unreadable",
       [&] { return zelk_named_list_from_smtlib2_file(env, directory, &n, &texts, &terms) == -1; },
       read_error},
      {"named count null",
       [&] { return zelk_named_list_from_smtlib2(env, "", nullptr, &texts, &terms) == -1; },
       null_out},
      {"named names null",
       [&] { return zelk_named_list_from_smtlib2(env, "", &n, nullptr, &terms) == -1; }, null_out},
      {"annotated terms null",
       [&] { return zelk_annotated_list_from_smtlib2(env, "", &n, nullptr, &texts) == -1; },
       null_out},
      {"annotated texts null",
       [&] { return zelk_annotated_list_from_smtlib2(env, "", &n, &terms, nullptr) == -1; },
       null_out},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(c.fails()) << c.what;
    EXPECT_EQ(last_error(), c.message) << c.what;
  }
  EXPECT_EQ(texts, nullptr);
  EXPECT_EQ(terms, nullptr);
  std::fclose(directory);

  const zelk_env none{nullptr};
  EXPECT_TRUE(ZELK_ERROR_TERM(zelk_from_smtlib2(none, "(assert true)")));
  EXPECT_EQ(zelk_named_list_from_smtlib2(none, "", &n, &texts, &terms), -1);
}

// Text that holds no command is no script: reading it as the empty script
// would answer sat for a query never written. Comments alone are empty.
TEST_F(CapiSmtLibTest, TextWithoutAnyCommandIsRefused) {
  struct Case {
    const char* text;
    const char* message;  // null: read as the empty script
  };
  const Case cases[] = {
      {"hello world", "no command in the script, only text outside any command (line: 1)"},
      {"; note\n\n  42 \"s\" )\n",
       "no command in the script, only text outside any command (line: 3)"},
      {"; only a comment\n", nullptr},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    for (bool from_file : {false, true}) {
      TextFile file(c.text);
      const zelk_term t =
          from_file ? zelk_from_smtlib2_file(env, file.get()) : zelk_from_smtlib2(env, c.text);
      if (c.message == nullptr) {
        EXPECT_TRUE(same(t, zelk_make_true(env))) << last_error();
      } else {
        EXPECT_TRUE(ZELK_ERROR_TERM(t));
        EXPECT_EQ(last_error(), c.message);
      }
    }
  }
  size_t n = 0;
  char** names = nullptr;
  zelk_term* terms = nullptr;
  EXPECT_EQ(zelk_named_list_from_smtlib2(env, "hello", &n, &names, &terms), -1);
  EXPECT_EQ(names, nullptr);
}

// Sorts, indices and literals of widths no bit-vector or floating-point
// number can hold: each reader refuses them with the term manager's message
// (the one the C interface's makers give), before any number of that size is
// computed; the largest widths within the bounds still read.
TEST(CapiReaderWidths, EveryReaderRefusesWidthsBeyondTheBounds) {
  const std::string max = "4294967295";
  auto bv = [&](const std::string& w) {
    return "bit-vector width out of range: " + w + " (from 1 to " + max + ")";
  };
  auto fp = [&](const std::string& e, const std::string& m) {
    return "floating-point format out of range: exponent width " + e + ", significand width " +
           m + " (at most " + max + " bits in all)";
  };
  auto small = [](const std::string& e, const std::string& m) {
    return "too small exponent and/or mantissa width for FP numbers: " + e + ", " + m +
           " (min is 2, 2)";
  };
  const std::string line = " (line: 1)";
  // The term texts read after these declarations.
  const char* declarations =
      "(declare-fun v () (_ BitVec 4294967295))(declare-fun b () (_ BitVec 8))"
      "(declare-fun f () Float32)";
  struct Case {
    char reader;  // '2': SMT-LIB v2 script, '1': v1 benchmark, 't': term text
    std::string text;
    std::string message;  // "" when the text reads
  };
  const std::vector<Case> cases = {
      {'2', "(declare-fun x () (_ BitVec 0))", bv("0")},
      {'2', "(declare-fun x () (_ FloatingPoint 0 11))", small("0", "10")},
      {'2', "(declare-fun x () (_ FloatingPoint 4294967295 11))", fp("4294967295", "10")},
      {'2', "(declare-fun x () (_ FloatingPoint 2 4294967295))", fp("2", "4294967294")},
      {'2', "(assert (fp.isNaN ((_ to_fp 0 11) RNE 1.0)))", small("0", "10")},
      {'2', "(assert (fp.isNaN ((_ to_fp 40 11) RNE 1.0)))", ""},
      {'2', "(assert (fp.isNaN (_ NaN 40 11)))", ""},
      {'2', "(assert (fp.isZero (_ +zero 0 2)))", small("0", "1")},
      {'2', "(declare-fun b () (_ BitVec 8))(assert (= b ((_ to_fp 0 11) b)))", small("0", "10")},
      {'2', "(declare-fun x () (_ BitVec 4294967295))(assert (= x (concat x x)))",
       "bit-vector width out of range: " + max + " + " + max + " (from 1 to " + max + ")"},
      {'2', "(declare-fun x () (_ BitVec 4294967295))(assert (= x ((_ zero_extend 1) x)))",
       "bit-vector width out of range: " + max + " + 1 (from 1 to " + max + ")"},
      {'2', "(declare-fun f () Float32)(assert (= ((_ fp.to_ubv 0) RNE f) ((_ fp.to_ubv 0) RNE f)))",
       bv("0")},
      {'2', "(declare-fun x () (_ BitVec 4294967295))(assert (= x x))", ""},
      {'2', "(declare-fun x () (_ FloatingPoint 30 3))(assert (fp.isNaN x))", ""},
      {'2', "(declare-fun x () (_ FloatingPoint 53 11))(assert (fp.isNaN x))", ""},
      {'2', "(assert (fp.isNaN ((_ to_fp 300 3) RNE 1.5)))", ""},
      {'1', "(benchmark b :extrafuns ((v BitVec[0])) :formula true)", bv("0")},
      {'1', "(benchmark b :formula (= bv0[0] bv0[0]))", bv("0") + line},
      {'1',
       "(benchmark b :extrafuns ((v BitVec[2147483647]))"
       " :formula (= v (zero_extend[2147483647] (concat v v))))",
       "bit-vector width out of range: 4294967294 + 2147483647 (from 1 to " + max + ")" + line},
      {'t', "((_ to_fp 0 11) RNE 1.0)", small("0", "10")},
      {'t', "(_ NaN 40 11)", ""},
      {'t', "(_ +oo 31 3)", ""},
      {'t', "(concat v v)",
       "bit-vector width out of range: " + max + " + " + max + " (from 1 to " + max + ")"},
      {'t', "((_ fp.to_ubv 0) RNE f)", bv("0")},
      {'t', "(concat v b)",
       "bit-vector width out of range: " + max + " + 8 (from 1 to " + max + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    zelk_config cfg = zelk_create_config();
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    zelk_term t{};
    if (c.reader == '2') {
      t = zelk_from_smtlib2(env, c.text.c_str());
    } else if (c.reader == '1') {
      t = zelk_from_smtlib1(env, c.text.c_str());
    } else {
      EXPECT_FALSE(ZELK_ERROR_TERM(zelk_from_smtlib2(env, declarations)));
      t = zelk_from_string(env, c.text.c_str());
    }
    EXPECT_EQ(ZELK_ERROR_TERM(t), !c.message.empty());
    if (!c.message.empty()) {
      EXPECT_EQ(zelk_last_error_message(env), c.message);
    }
    zelk_destroy_env(env);
  }
}

// The environment's own reading operations.
TEST_F(CapiSmtLibTest, EnvironmentReadsTermsAndAnnotatedScripts) {
  zelk::Environment& e = environment();
  const zelk_term both = conj(p, q);
  EXPECT_EQ(e.from_smt2(std::string("(and p q)")), both.impl);
  std::istringstream stream("(and p\nq)");
  EXPECT_EQ(e.from_smt2(stream), both.impl);
  EXPECT_THROW(e.from_smt2(static_cast<const char*>(nullptr)), zelk::Exception);

  std::istringstream script("(assert (! (and p q) :named r))(assert (and r p))");
  std::vector<const zelk::Term_*> terms{nullptr};
  std::vector<std::pair<std::string, std::string>> annotations{{"x", "y"}};
  e.from_smt2_script(script, terms, annotations);
  ASSERT_EQ(terms.size(), 1u);
  EXPECT_EQ(terms[0], both.impl);
  EXPECT_EQ(annotations, (std::vector<std::pair<std::string, std::string>>{{"named", "r"}}));

  // A broken stream is an error, not the end of the text.
  std::istringstream broken("p");
  broken.setstate(std::ios::badbit);
  try {
    e.from_smt2(broken);
    ADD_FAILURE() << "a broken stream was read";
  } catch (const zelk::Exception& ex) {
    EXPECT_STREQ(ex.what(), "error while reading the input");
  }
}

// -1 is a symbol in SMT-LIB, never a numeral (that is (- 1)): the readers
// answer the same whatever made the numeral -1 beforehand, in a plain and in
// an optimising environment (whose soft formulas make it).
TEST(CapiSmtLibNames, ANameSpelledLikeANegativeNumberIsASymbolWhateverCameBefore) {
  struct Before {
    const char* what;
    std::function<void(zelk_env)> run;
  };
  const Before befores[] = {
      {"nothing", [](zelk_env) {}},
      {"the numerals made", [](zelk_env e) {
         zelk_make_number(e, "-1");
         zelk_make_number(e, "-5/2");
       }},
      {"a soft formula", [](zelk_env e) {
         zelk_term b = zelk_make_constant(e, zelk_declare_function(e, "b", zelk_get_bool_type(e)));
         zelk_assert_soft_formula(e, b, zelk_make_number(e, "1"), "g");
       }},
  };
  struct Text {
    const char* text;
    const char* refusal;  // null when read
  };
  const Text texts[] = {
      {"(assert (>= x0 -1))", "unknown symbol: -1"},
      {"(assert (>= x0 -5/2))", "unknown symbol: -5/2"},
      {"(assert (>= x0 (- 1)))", nullptr},
      {"(assert (let ((-1 x0)) (>= -1 0)))", nullptr},
  };
  for (const bool opt : {false, true}) {
    for (const Before& b : befores) {
      if (!opt && std::string(b.what) == "a soft formula") continue;
      for (const Text& t : texts) {
        SCOPED_TRACE(std::string(opt ? "optimising, " : "plain, ") + b.what + ": " + t.text);
        zelk_config cfg = zelk_create_config();
        zelk_env env = opt ? zelk_create_opt_env(cfg) : zelk_create_env(cfg);
        zelk_destroy_config(cfg);
        zelk_declare_function(env, "x0", zelk_get_rational_type(env));
        b.run(env);
        const zelk_term f = zelk_from_smtlib2(env, t.text);
        if (t.refusal == nullptr) {
          EXPECT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(env);
        } else {
          EXPECT_TRUE(ZELK_ERROR_TERM(f));
          EXPECT_EQ(std::string(zelk_last_error_message(env)), t.refusal);
        }
        zelk_destroy_env(env);
      }
    }
  }
}

}  // namespace
