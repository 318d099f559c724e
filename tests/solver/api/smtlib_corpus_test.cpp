// The public SMT-LIB files of the logics the solver decides, each read with
// the script reader as a user would: the answer must be the recorded one or
// unknown (a per-file limit on the search keeps the run short; a stop is an
// unknown), a script the reader refuses must say why, and every model must
// satisfy the script's query by evaluation.
#include <gtest/gtest.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "lintova.h"
#include "tests/shared_data.hpp"

namespace {

struct CorpusFile {
  std::string path;
  std::string logic;
  std::string expected;
};

// The rows of manifest.csv (file,logic,expected,...) of the given logics.
std::vector<CorpusFile> corpus_files(const std::string& dir, const std::set<std::string>& logics) {
  std::vector<CorpusFile> out;
  std::ifstream in(dir + "/manifest.csv");
  std::string line;
  std::getline(in, line);  // header
  while (std::getline(in, line)) {
    std::vector<std::string> cells;
    std::stringstream row(line);
    std::string cell;
    while (std::getline(row, cell, ',')) cells.push_back(cell);
    if (cells.size() < 3 || logics.count(cells[1]) == 0) continue;
    if (cells[2] != "sat" && cells[2] != "unsat") continue;
    out.push_back({dir + "/" + cells[0], cells[1], cells[2]});
  }
  return out;
}

// Stops a search once it has spent its share of processor time: a file the
// solver cannot decide quickly answers unknown, which the test accepts. The
// share is counted on the calling thread's own clock, so a busy machine
// decides the same files as an idle one (the count of decided files is
// checked).
double thread_seconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}
struct CorpusDeadline {
  double end;
  static int expired(void* self) {
    return thread_seconds() > static_cast<CorpusDeadline*>(self)->end ? 1 : 0;
  }
};

using CorpusOptions = std::vector<std::pair<const char*, const char*>>;

// Reads and decides every file of the logics under the options; answers how
// many were decided, or -1 when there are none to read.
int decide_corpus(const std::set<std::string>& logics, const CorpusOptions& options = {}) {
  const std::string dir = ruvex_test::shared_data("smtlib").string();
  if (dir.empty()) return -1;
  const std::vector<CorpusFile> files = corpus_files(dir, logics);
  if (files.empty()) return -1;
  int decided = 0;
  for (const CorpusFile& file : files) {
    SCOPED_TRACE(file.path);
    zelk_config cfg = zelk_create_config();
    zelk_set_option(cfg, "model_generation", "true");
    for (auto [name, value] : options) EXPECT_EQ(zelk_set_option(cfg, name, value), 0) << name;
    zelk_env env = zelk_create_env(cfg);
    zelk_destroy_config(cfg);
    CorpusDeadline deadline{thread_seconds() + 2.0};
    zelk_set_termination_test(env, &CorpusDeadline::expired, &deadline);
    FILE* f = std::fopen(file.path.c_str(), "r");
    EXPECT_NE(f, nullptr);
    if (f == nullptr) {
      zelk_destroy_env(env);
      continue;
    }
    zelk_term query = zelk_from_smtlib2_file(env, f);
    std::fclose(f);
    if (ZELK_ERROR_TERM(query)) {
      // A refusal names its reason.
      EXPECT_NE(std::string(zelk_last_error_message(env)), "");
      zelk_destroy_env(env);
      continue;
    }
    EXPECT_EQ(zelk_assert_formula(env, query), 0) << zelk_last_error_message(env);
    const zelk_result r = zelk_solve(env);
    if (r != ZELK_UNKNOWN) {
      ++decided;
      EXPECT_EQ(r == ZELK_SAT ? "sat" : "unsat", file.expected);
    }
    if (r == ZELK_SAT) {
      zelk_model m = zelk_get_model(env);
      EXPECT_FALSE(ZELK_ERROR_MODEL(m)) << zelk_last_error_message(env);
      if (!ZELK_ERROR_MODEL(m)) {
        zelk_term v = zelk_model_eval(m, query);
        EXPECT_TRUE(!ZELK_ERROR_TERM(v) && zelk_term_is_true(env, v))
            << (ZELK_ERROR_TERM(v) ? zelk_last_error_message(env) : "the query is false");
        zelk_destroy_model(m);
      }
    }
    zelk_destroy_env(env);
  }
  return decided;
}

// Most of the files are decided within the limit.
TEST(SmtLibCorpusSharedData, AnswersMatchRecordsAndModelsSatisfyTheQuery) {
  const std::set<std::string> logics = {"QF_UF", "QF_LIA", "QF_LRA", "QF_IDL", "QF_RDL"};
  const int decided = decide_corpus(logics);
  if (decided < 0) GTEST_SKIP() << ruvex_test::shared_data_missing("the public SMT-LIB files");
  EXPECT_GT(decided, static_cast<int>(corpus_files(ruvex_test::shared_data("smtlib").string(),
                                                   logics).size()) / 2);
}

// Floating point, alone and with bit-vectors.
TEST(SmtLibCorpusSharedData, FloatingPointAnswersMatchRecords) {
  const std::set<std::string> logics = {"QF_FP", "QF_BVFP"};
  const int decided = decide_corpus(logics);
  if (decided < 0) GTEST_SKIP() << ruvex_test::shared_data_missing("the public SMT-LIB files");
  EXPECT_GT(decided, static_cast<int>(corpus_files(ruvex_test::shared_data("smtlib").string(),
                                                   logics).size()) / 2);
}

// Floating point alone through the lazy engine. With bit-vectors it refuses
// what it cannot share with the bit-vector solver, so those files are read
// but rarely decided.
TEST(SmtLibCorpusSharedData, LazyFloatingPointAnswersMatchRecords) {
  const CorpusOptions lazy = {{"theory.fp.mode", "0"},
                              {"theory.fp.bv_combination_enabled", "false"}};
  const int decided = decide_corpus({"QF_FP"}, lazy);
  if (decided < 0) GTEST_SKIP() << ruvex_test::shared_data_missing("the public SMT-LIB files");
  EXPECT_GT(decided, static_cast<int>(corpus_files(ruvex_test::shared_data("smtlib").string(),
                                                   {"QF_FP"}).size()) / 2);
  EXPECT_GE(decide_corpus({"QF_BVFP"}, lazy), 0);
}

}  // namespace
