// The equality solver's interpolation checks through the C interface: two
// SMT-LIB v1 benchmarks per interpolant, written only into the directory
// "debug.interpolation_check_dir" names, each holding its side of the
// conflict and unsatisfiable when read back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "lintova.h"
#include "tests/solver/api/itp_test_util.hpp"

namespace {

// One problem over an uninterpreted sort: A in group 0, B in group 1; the
// refuted disequality lies on B or on A.
struct EufCheckProblem {
  const char* what;
  bool disequality_on_b;
};

// Solves the problem and asks the interpolant of group 0; `dir` empty: no
// check directory.
void euf_check_solve(const EufCheckProblem& p, const std::string& dir) {
  zelk_config cfg = zelk_create_config();
  zelk_set_option(cfg, "interpolation", "true");
  if (!dir.empty()) zelk_set_option(cfg, "debug.interpolation_check_dir", dir.c_str());
  zelk_env env = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  zelk_create_itp_group(env);
  zelk_create_itp_group(env);
  zelk_type u = zelk_get_simple_type(env, "U");
  zelk_decl fd = zelk_declare_function(env, "f", zelk_get_function_type(env, &u, 1, u));
  auto k = [&](const char* n) { return zelk_make_constant(env, zelk_declare_function(env, n, u)); };
  zelk_term a = k("a"), b = k("b"), c = k("c"), d = k("d");
  zelk_term fa = zelk_make_uf(env, fd, &a);
  zelk_term fb = zelk_make_uf(env, fd, &b);
  // a = c, f(a) = d on one side, b = c, f(b) != d on the other (or the
  // disequality on A: f(a) != d against f(b) = d).
  zelk_term fa_d = zelk_make_equal(env, fa, d);
  zelk_term fb_d = zelk_make_equal(env, fb, d);
  if (p.disequality_on_b) {
    fb_d = zelk_make_not(env, fb_d);
  } else {
    fa_d = zelk_make_not(env, fa_d);
  }
  zelk_set_itp_group(env, 0);
  zelk_assert_formula(env, zelk_make_equal(env, a, c));
  zelk_assert_formula(env, fa_d);
  zelk_set_itp_group(env, 1);
  zelk_assert_formula(env, zelk_make_equal(env, b, c));
  zelk_assert_formula(env, fb_d);
  ASSERT_EQ(zelk_solve(env), ZELK_UNSAT);
  int g = 0;
  EXPECT_FALSE(ZELK_ERROR_TERM(zelk_get_interpolant(env, &g, 1))) << zelk_last_error_message(env);
  zelk_destroy_env(env);
}

// The numbers of the check pairs in `dir`, each pair complete.
std::vector<int> euf_check_numbers(const std::string& dir) {
  std::vector<int> out;
  for (const std::string& name : itp_test_util::itp_dir_entries(dir)) {
    int n = -1;
    char tail = 0;
    if (std::sscanf(name.c_str(), "euf_a_imp_itp.%d.sm%c", &n, &tail) != 2) continue;
    char partner[64];
    std::snprintf(partner, sizeof partner, "euf_b_and_itp.%03d.smt", n);
    struct stat st;
    EXPECT_EQ(stat((dir + "/" + partner).c_str(), &st), 0) << partner;
    out.push_back(n);
  }
  return out;
}

// A check file: a v1 benchmark of QF_UF, its owner's only, unsatisfiable,
// declaring the constant of its own side and not the other side's.
void euf_check_file_holds(const std::string& path, const char* own, const char* other) {
  SCOPED_TRACE(path);
  struct stat st;
  ASSERT_EQ(lstat(path.c_str(), &st), 0);
  ASSERT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str().rfind("(benchmark", 0), 0u) << text.str();
  EXPECT_NE(text.str().find(":logic QF_UF"), std::string::npos) << text.str();
  zelk_config cfg = zelk_create_config();
  zelk_env fresh = zelk_create_env(cfg);
  zelk_destroy_config(cfg);
  zelk_term f = zelk_from_smtlib1(fresh, text.str().c_str());
  ASSERT_FALSE(ZELK_ERROR_TERM(f)) << zelk_last_error_message(fresh) << "\n" << text.str();
  EXPECT_FALSE(ZELK_ERROR_DECL(zelk_find_decl(fresh, own))) << text.str();
  EXPECT_TRUE(ZELK_ERROR_DECL(zelk_find_decl(fresh, other))) << text.str();
  zelk_assert_formula(fresh, f);
  EXPECT_EQ(zelk_solve(fresh), ZELK_UNSAT) << text.str();
  zelk_destroy_env(fresh);
}

TEST(CapiEufInterpolationChecks, WrittenOnlyWithTheOptionIntoItsDirectoryAndRefuted) {
  char templ[] = "/tmp/euf_itp_checks_XXXXXX";
  ASSERT_NE(mkdtemp(templ), nullptr);
  const std::string base = templ;
  const std::string work = base + "/work", checks = base + "/checks", outside = base + "/outside";
  for (const std::string& d : {work, checks, outside}) ASSERT_EQ(mkdir(d.c_str(), 0700), 0);
  char cwd[PATH_MAX];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(chdir(work.c_str()), 0);

  const std::vector<EufCheckProblem> problems = {{"disequality on B", true},
                                                 {"disequality on A", false}};
  int last = -1;
  for (const EufCheckProblem& p : problems) {
    SCOPED_TRACE(p.what);
    // Without the option nothing is written, here or anywhere.
    euf_check_solve(p, "");
    EXPECT_TRUE(itp_test_util::itp_dir_entries(work).empty());
    EXPECT_TRUE(itp_test_util::itp_dir_entries(checks).empty());
    euf_check_solve(p, checks);
    EXPECT_TRUE(itp_test_util::itp_dir_entries(work).empty());
    const std::vector<int> numbers = euf_check_numbers(checks);
    ASSERT_FALSE(numbers.empty());
    for (int n : numbers) {
      char name[64];
      std::snprintf(name, sizeof name, "/euf_a_imp_itp.%03d.smt", n);
      euf_check_file_holds(checks + name, "a", "b");
      std::snprintf(name, sizeof name, "/euf_b_and_itp.%03d.smt", n);
      euf_check_file_holds(checks + name, "b", "a");
      last = std::max(last, n);
    }
    for (const std::string& name : itp_test_util::itp_dir_entries(checks))
      std::remove((checks + "/" + name).c_str());
  }

  // The next pair's names are taken by links: nothing is written through
  // them, and the interpolant is still answered.
  std::vector<std::string> links;
  for (const char* prefix : {"/euf_a_imp_itp", "/euf_b_and_itp"}) {
    char name[64];
    std::snprintf(name, sizeof name, "%s.%03d.smt", prefix, last + 1);
    links.push_back(checks + name);
    ASSERT_EQ(symlink((outside + "/target").c_str(), links.back().c_str()), 0);
  }
  euf_check_solve(problems.front(), checks);
  EXPECT_TRUE(itp_test_util::itp_dir_entries(outside).empty()) << "written through a link";
  for (const std::string& l : links) {
    struct stat st;
    ASSERT_EQ(lstat(l.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << l;
  }

  ASSERT_EQ(chdir(cwd), 0);
  for (const std::string& d : {work, checks, outside}) {
    for (const std::string& name : itp_test_util::itp_dir_entries(d))
      std::remove((d + "/" + name).c_str());
    rmdir(d.c_str());
  }
  rmdir(base.c_str());
}

}  // namespace
