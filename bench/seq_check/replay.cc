// Cutting a finding's sequence down and saving it as a sequence file and a C
// program that makes the same calls.
#include "seq_check.hpp"

namespace seqc {

// Whether the sequence kills the process that runs it: run in a child.
bool crashes(const Theory& t, const Seq& s) {
  // Flushed before the fork because the child inherits the buffer and its freopen would write it
  // out, so pending text would appear twice.
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    // Default actions are put back so that a fault ends the child by the signal itself. An
    // inherited handler that exits would make the child look like a normal exit to WIFSIGNALED
    // below.
    signal(SIGSEGV, SIG_DFL);
    signal(SIGABRT, SIG_DFL);
    signal(SIGBUS, SIG_DFL);
    signal(SIGFPE, SIG_DFL);
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(0);
    {
      run_sequence(t, s, nullptr);
    }
    // Reaching this point means the run survived, so the status is 0 whatever findings it made.
    // _exit also skips the exit handlers and buffers inherited from the parent.
    _exit(0);
  }
  int status = 0;
  // A failed fork or wait counts as no crash, so minimise keeps the operations it was trying to
  // remove.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return false;
  return WIFSIGNALED(status);
}

// Tells whether s still gives a finding of this kind. Crashes are tried in a child, since they
// would end this process; other kinds run here and are looked up in the returned findings.
bool shows(const Theory& t, const Seq& s, const std::string& kind) {
  if (kind == "crash") return crashes(t, s);
  // A cut-down sequence may kill the process where the whole one did not:
  // then it is the one saved.
  arm_crash_saver(seq_text(s), s.seed);
  const std::vector<Finding> fs = run_sequence(t, s, nullptr);
  // A trial that ran into the budget had its calls cut short: what it
  // found is not the sequence's.
  const int64_t budget = g_budget_end_ns.load();
  // A budget of 0 means none is set, which is the case outside minimise.
  if (budget != 0 && now_ns() >= budget) return false;
  // Only the kind is compared, so a cut-down sequence counts even if the details of its finding
  // differ from the first one.
  for (const Finding& f : fs)
    if (f.kind == kind) return true;
  return false;
}

// Removes operations (chunks first, then one at a time) while the finding
// of the same kind still shows, within a time budget (--min-seconds): the
// calls of a trial are stopped at its end, and a trial that ran into it
// removes nothing.
Seq minimise(const Theory& t, const Seq& s, const std::string& kind, double seconds) {
  const auto stop = Clock::now() + std::chrono::milliseconds(static_cast<int64_t>(seconds * 1000));
  struct Budget {
    explicit Budget(Clock::time_point end) {
      // Stored as nanoseconds since the epoch of Clock, because shows() compares the number
      // directly with now_ns().
      g_budget_end_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(end.time_since_epoch()).count();
    }
    // Cleared by a destructor so that every way out of minimise, an exception included, leaves
    // later runs without a time limit.
    ~Budget() { g_budget_end_ns = 0; }
  } budget(stop);
  Seq best = s;
  // Starts at half the sequence: 10 operations give chunks of 5, then 2, then 1. The lower bound
  // of 1 covers sequences of zero or one operation.
  size_t chunk = std::max<size_t>(1, best.ops.size() / 2);
  // A pass that removed something is repeated with the same chunk size, since one removal can make
  // another possible. The loop ends by time or by the break at chunk size 1.
  while (chunk >= 1 && Clock::now() < stop) {
    bool removed = false;
    for (size_t i = 0; i < best.ops.size() && Clock::now() < stop;) {
      Seq trial = best;
      const size_t end = std::min(trial.ops.size(), i + chunk);
      trial.ops.erase(trial.ops.begin() + static_cast<std::ptrdiff_t>(i),
                      trial.ops.begin() + static_cast<std::ptrdiff_t>(end));
      // An empty trial is never run, so a sequence that had operations keeps at least one.
      if (!trial.ops.empty() && shows(t, trial, kind)) {
        // The index stays where it is, because the following operations have moved down into the
        // gap. With 5 operations and chunk 2, removing at 2 leaves 3, and the next trial removes
        // only the one at index 2.
        best = trial;
        removed = true;
      } else {
        i += chunk;
      }
    }
    // The chunk is halved only after a pass without removals. When such a pass completes at size
    // 1, no single operation can be dropped without losing the finding.
    if (!removed) {
      if (chunk == 1) break;
      chunk /= 2;
    }
  }
  return best;
}

// Turns text into a C string literal by putting a backslash before each quote and backslash: |a\b|
// becomes "|a\\b|" with its quotes. Other characters go through unchanged.
std::string c_string(const std::string& s) {
  std::string o = "\"";
  for (char c : s) {
    if (c == '"' || c == '\\') o += '\\';
    o += c;
  }
  return o + "\"";
}

// The sequence as a C program over lintova.h that makes the same calls and
// prints each answer (the oracles stay in seq_check --replay).
std::string c_program(const Theory& t, const Seq& s) {
  std::ostringstream o;
  // The text is written front to back: helpers, the sort table S, declare, then main. Only e[0]
  // gets the declarations, so for a copied secondary T parses the text in e[0] and copies the term
  // to e[1]. The first block stops inside the switch of S, whose cases follow once the sorts are
  // numbered.
  o << "/* seq_check sequence seed " << s.seed << ", theory " << s.theory << ", mode " << s.mode
    << ", secondary " << s.secondary << ". */\n"
    << "#include <stdio.h>\n#include \"lintova.h\"\n#include \"optilintova.h\"\n\n"
    << "static zelk_env e[2];\n"
    << "static zelk_term T(int i, const char* s) {\n"
    << "  zelk_term t = zelk_from_string(e[" << (s.secondary == "copy" ? "0" : "i") << "], s);\n"
    << (s.secondary == "copy" ? "  if (i == 1) t = zelk_make_copy_from(e[1], t, e[0]);\n" : "")
    << "  if (ZELK_ERROR_TERM(t)) printf(\"term error: %s\\n\", zelk_last_error_message(e[i]));\n"
    << "  return t;\n}\n"
    << "static void answer(int i, zelk_result r) {\n"
    << "  printf(\"%s\\n\", r == ZELK_SAT ? \"sat\" : r == ZELK_UNSAT ? \"unsat\" : \"unknown\");\n"
    << "  if (r == ZELK_UNKNOWN) printf(\"  %s\\n\", zelk_last_error_message(e[i]));\n}\n"
    << "static void print_list(const char* what, zelk_term* list, size_t n, zelk_env env) {\n"
    << "  size_t i;\n"
    << "  if (list == NULL) {\n    printf(\"  no %s: %s\\n\", what, zelk_last_error_message(env));\n    return;\n  }\n"
    << "  printf(\"  %s:\", what);\n"
    << "  for (i = 0; i < n; ++i) {\n    char* s = zelk_term_repr(list[i]);\n"
    << "    printf(\" %s\", s);\n    zelk_free(s);\n  }\n  printf(\"\\n\");\n  zelk_free(list);\n}\n"
    << "/* Each objective's result and optimum, the infinitesimal written EPS. */\n"
    << "static void print_optima(zelk_env env) {\n"
    << "  zelk_objective_iterator it = zelk_create_objective_iterator(env);\n  zelk_objective o;\n"
    << "  zelk_term eps = zelk_make_constant(env, zelk_declare_function(env, \"EPS\", zelk_get_rational_type(env)));\n"
    << "  zelk_term none;\n  none.impl = NULL;\n"
    << "  while (zelk_objective_iterator_has_next(it) && zelk_objective_iterator_next(it, &o) == 0) {\n"
    << "    zelk_term v = zelk_objective_value_term(env, o, ZELK_OPTIMUM, none, eps);\n"
    << "    char* s = ZELK_ERROR_TERM(v) ? NULL : zelk_term_repr(v);\n"
    << "    printf(\"  objective: result %d, optimum %s%s\\n\", zelk_objective_result(env, o), s ? s : \"none\",\n"
    << "           zelk_objective_value_is_unbounded(env, o, ZELK_OPTIMUM) == 1 ? \" (unbounded)\" : \"\");\n"
    << "    zelk_free(s);\n  }\n  zelk_destroy_objective_iterator(it);\n}\n"
    << "/* The Pareto handler of callback walks: prints each point, ends the\n"
    << "   walk after stop_after points (0: never). */\n"
    << "static int stop_after = 0, points = 0;\n"
    << "static int on_point(zelk_objective_iterator it, zelk_model_iterator model, void* env) {\n"
    << "  zelk_objective o;\n  zelk_term none;\n  (void)model;\n  none.impl = NULL;\n  printf(\"  point:\");\n"
    << "  while (zelk_objective_iterator_has_next(it) && zelk_objective_iterator_next(it, &o) == 0) {\n"
    << "    zelk_term v = zelk_objective_value_term(*(zelk_env*)env, o, ZELK_OPTIMUM, none, none);\n"
    << "    char* s = ZELK_ERROR_TERM(v) ? NULL : zelk_term_repr(v);\n"
    << "    printf(\" %s\", s ? s : \"none\");\n    zelk_free(s);\n  }\n  printf(\"\\n\");\n"
    << "  return stop_after == 0 || ++points < stop_after;\n}\n"
    << "static int whole_core(int* clauses, int* groups, size_t* count, void* data) {\n"
    << "  (void)clauses; (void)groups; (void)count; (void)data;\n  return 0;\n}\n"
    << "static zelk_type S(zelk_env env, int k) {\n  switch (k) {\n";
  std::vector<std::string> sorts;
  // Gives a sort its case number in S, which is its position in sorts, adding it on first sight.
  // Declarations f : Int to Bool and then x : Int give Int 0 and Bool 1.
  auto sort_id = [&](const std::string& x) {
    auto it = std::find(sorts.begin(), sorts.end(), x);
    if (it != sorts.end()) return static_cast<int>(it - sorts.begin());
    sorts.push_back(x);
    return static_cast<int>(sorts.size() - 1);
  };
  // Every sort must be numbered before the cases are written, as the later sort_id calls in
  // declare would otherwise return numbers that S has no case for.
  for (const Decl& d : t.decls) {
    for (const std::string& a : d.args) sort_id(a);
    sort_id(d.result);
  }
  // A std::function rather than auto, because array sorts make it call itself for the index and
  // element sorts.
  std::function<std::string(const std::string&)> sort_c = [&](const std::string& x) -> std::string {
    if (x == "Bool") return "zelk_get_bool_type(env)";
    if (x == "Int") return "zelk_get_integer_type(env)";
    if (x == "Real") return "zelk_get_rational_type(env)";
    if (x == "RoundingMode") return "zelk_get_fp_roundingmode_type(env)";
    if (x[0] != '(') return "zelk_get_simple_type(env, " + c_string(x) + ")";
    // The outer parentheses are dropped and the rest is split into parts: (_ BitVec 8) gives _,
    // BitVec and 8. Array is tested on the first part, the indexed sorts on the second.
    std::vector<std::string> p = sexprs(x.substr(1, x.size() - 2));
    if (p[0] == "Array") return "zelk_get_array_type(env, " + sort_c(p[1]) + ", " + sort_c(p[2]) + ")";
    if (p[1] == "BitVec") return "zelk_get_bv_type(env, " + p[2] + ")";
    // Whatever is left is taken as a floating-point sort with four parts. SMT-LIB counts the
    // hidden bit in the significand and the call gets the width without it: (_ FloatingPoint 8 24)
    // becomes 8, 23.
    return "zelk_get_fp_type(env, " + p[2] + ", " + std::to_string(std::atoi(p[3].c_str()) - 1) + ")";
  };
  for (size_t i = 0; i < sorts.size(); ++i) o << "    case " << i << ": return " << sort_c(sorts[i]) << ";\n";
  // The generated args array has four slots, so a declared function may take at most four
  // arguments.
  o << "  }\n  return zelk_get_bool_type(env);\n}\n\n"
    << "static void declare(zelk_env env) {\n  zelk_type args[4];\n  (void)args;\n";
  for (const Decl& d : t.decls) {
    if (d.args.empty()) {
      o << "  zelk_declare_function(env, " << c_string(d.name) << ", S(env, " << sort_id(d.result) << "));\n";
    } else {
      for (size_t i = 0; i < d.args.size(); ++i) o << "  args[" << i << "] = S(env, " << sort_id(d.args[i]) << ");\n";
      o << "  zelk_declare_function(env, " << c_string(d.name) << ", zelk_get_function_type(env, args, "
        << d.args.size() << ", S(env, " << sort_id(d.result) << ")));\n";
    }
  }
  // Which of these variables get used depends on the operations, so the void casts keep unused
  // ones from causing warnings. The array a limits a check to eight assumptions.
  o << "}\n\nint main(void) {\n"
    << "  zelk_config cfg = zelk_create_config();\n  zelk_model m;\n  zelk_term a[8];\n"
    << "  size_t n;\n  int g0 = 0;\n  zelk_term* list;\n  zelk_term itp;\n"
    << "  (void)n; (void)g0; (void)list; (void)itp; (void)m; (void)a;\n"
    << "  zelk_set_option(cfg, \"model_generation\", \"true\");\n";
  // Written after model_generation, so a value the sequence has for that same option is set later
  // than the fixed one.
  for (const auto& kv : s.options)
    o << "  zelk_set_option(cfg, " << c_string(kv.first) << ", " << c_string(kv.second) << ");\n";
  o << "  e[0] = " << (s.mode == "opt" ? "zelk_create_opt_env(cfg)" : "zelk_create_env(cfg)") << ";\n";
  if (s.secondary == "shared") o << "  e[1] = zelk_create_shared_env(cfg, e[0]);\n";
  if (s.secondary == "copy") o << "  e[1] = zelk_create_env(cfg);\n";
  // The configuration goes only after both environments have been created from it.
  o << "  zelk_destroy_config(cfg);\n  declare(e[0]);\n";
  const bool callback = s.mode == "opt" && option_value(s.options, "opt.priority") == "par" &&
                        option_value(s.options, "opt.par.mode") == "callback";
  if (callback)
    o << "  zelk_set_pareto_model_handler(e[0], zelk_create_pareto_model_handler(on_point, &e[0]));\n";
  const bool itp = s.mode == "itp" || option_value(s.options, "interpolation") == "true";
  if (itp) {
    // The groups must exist before the first assertion, since with interpolation on each one
    // selects its group by number.
    o << "  zelk_create_itp_group(e[0]);\n  zelk_create_itp_group(e[0]);\n";
    if (s.mode == "opt") o << "  zelk_set_itp_group(e[0], 0);\n";
    if (s.secondary != "none") o << "  zelk_create_itp_group(e[1]);\n  zelk_create_itp_group(e[1]);\n";
  }
  int objn = 0;
  for (const Op& op : s.ops) {
    const std::string E = "e[" + std::to_string(op.env) + "]";
    switch (op.kind) {
      case Kind::kAssert:
        if (itp) o << "  zelk_set_itp_group(" << E << ", " << op.group << ");\n";
        o << "  zelk_assert_formula(" << E << ", T(" << op.env << ", " << c_string(op.text) << "));\n";
        break;
      case Kind::kPush: o << "  zelk_push_backtrack_point(" << E << ");\n"; break;
      case Kind::kPop: o << "  zelk_pop_backtrack_point(" << E << ");\n"; break;
      case Kind::kCheck:
        // The point count starts again for each check. With stop 2, on_point returns 1 after the
        // first point and 0 after the second, which ends the walk.
        if (callback && op.env == 0) o << "  stop_after = " << op.stop << ";\n  points = 0;\n";
        o << "  answer(" << op.env << ", zelk_solve(" << E << "));\n";
        break;
      case Kind::kCheckAssuming:
        if (callback && op.env == 0) o << "  stop_after = " << op.stop << ";\n  points = 0;\n";
        for (size_t i = 0; i < op.args.size(); ++i)
          o << "  a[" << i << "] = T(" << op.env << ", " << c_string(op.args[i]) << ");\n";
        o << "  answer(" << op.env << ", zelk_solve_with_assumptions(" << E << ", a, " << op.args.size() << "));\n";
        break;
      case Kind::kCerts:
        // Requests are written in their listed order, so the program asks for them in the same
        // order as the sequence. A name matching none of the five writes nothing.
        for (const std::string& what : op.args) {
          if (what == "core")
            o << "  list = zelk_get_unsat_core(" << E << ", &n);\n  print_list(\"unsat core\", list, n, " << E
              << ");\n";
          // whole_core leaves the arrays and the count untouched and returns 0, so this extractor
          // does no reduction of its own.
          if (what == "core-ext")
            o << "  list = zelk_get_unsat_core_ext(" << E << ", &n, whole_core, NULL);\n"
              << "  print_list(\"unsat core (extractor)\", list, n, " << E << ");\n";
          if (what == "ua")
            o << "  list = zelk_get_unsat_assumptions(" << E << ", &n);\n  print_list(\"unsat assumptions\", list, n, "
              << E << ");\n";
          if (what == "model")
            o << "  m = zelk_get_model(" << E << ");\n"
              << "  if (ZELK_ERROR_MODEL(m)) printf(\"  no model: %s\\n\", zelk_last_error_message(" << E
              << "));\n  else zelk_destroy_model(m);\n";
          // Group 0 alone is passed, through g0, which the program never changes.
          if (what == "itp")
            o << "  itp = zelk_get_interpolant(" << E << ", &g0, 1);\n"
              << "  if (ZELK_ERROR_TERM(itp)) printf(\"  no interpolant: %s\\n\", zelk_last_error_message(" << E
              << "));\n  else { char* s = zelk_term_repr(itp); printf(\"  interpolant: %s\\n\", s); zelk_free(s); }\n";
        }
        break;
      case Kind::kSoft:
        // Soft constraints and objectives go to e[0] whatever op.env says, as only e[0] is created
        // as an optimising environment.
        if (itp) o << "  zelk_set_itp_group(e[0], " << op.group << ");\n";
        o << "  zelk_assert_soft_formula(e[0], T(0, " << c_string(op.text) << "), zelk_make_number(e[0], "
          << c_string(op.args[0]) << "), " << c_string(op.args[1]) << ");\n";
        break;
      case Kind::kGc:
        // Collected with an empty list of terms to keep, so the symbols are declared again. A
        // shared secondary is built on e[0], so collecting either one redeclares there; a copied
        // secondary is separate and needs nothing. Later operations parse their text afresh and
        // hold no term from before.
        o << "  zelk_gc_env(" << E << ", NULL, 0);\n";
        if (op.env == 0 || s.secondary != "copy") o << "  declare(e[0]);\n";
        break;
      case Kind::kOldModel: break;
      case Kind::kObjective: {
        const std::string& d = op.args[0];
        // A direction other than the first three falls through to the signed maximum.
        std::string fn = d == "minimize" ? "zelk_make_minimize" : d == "maximize" ? "zelk_make_maximize"
                         : d == "minimize-signed" ? "zelk_make_minimize_signed" : "zelk_make_maximize_signed";
        o << "  { zelk_objective o" << objn << " = " << fn << "(e[0], T(0, " << c_string(op.text)
          << "));\n    zelk_assert_objective(e[0], o" << objn << "); }\n";
        ++objn;
        break;
      }
    }
    // Placed after the switch so that both kinds of check print their model straight after the
    // answer. When there is no model, as after unsat, the error test skips the printing.
    if (op.kind == Kind::kCheck || op.kind == Kind::kCheckAssuming) {
      o << "  m = zelk_get_model(" << E << ");\n"
        << "  if (!ZELK_ERROR_MODEL(m)) {\n"
        << "    zelk_model_iterator it = zelk_model_create_iterator(m);\n"
        << "    zelk_term k, v;\n"
        << "    while (zelk_model_iterator_has_next(it) && zelk_model_iterator_next(it, &k, &v) == 0) {\n"
        << "      char* ks = zelk_term_repr(k);\n      char* vs = zelk_term_repr(v);\n"
        << "      printf(\"  %s = %s\\n\", ks, vs);\n      zelk_free(ks);\n      zelk_free(vs);\n    }\n"
        << "    zelk_destroy_model_iterator(it);\n    zelk_destroy_model(m);\n  }\n";
      if (s.mode == "opt" && op.env == 0) o << "  print_optima(e[0]);\n";
    }
  }
  // The secondary goes first, because a shared one was created from e[0].
  if (s.secondary != "none") o << "  zelk_destroy_env(e[1]);\n";
  o << "  zelk_destroy_env(e[0]);\n  return 0;\n}\n";
  return o.str();
}

// Writes both files under a name made of kind, theory and seed, so saving the same three again
// replaces the earlier files. If the directory cannot be made, nothing is saved or printed.
void save(const Theory& t, const Seq& s, const std::string& kind) {
  std::string cmd = "mkdir -p '" + g_out_dir + "'";
  if (std::system(cmd.c_str()) != 0) return;
  const std::string base = g_out_dir + "/" + kind + "-" + s.theory + "-seed" + std::to_string(s.seed);
  // Each temporary stream closes at the end of its statement, so both files are written out before
  // the message names them.
  std::ofstream(base + ".seq") << seq_text(s);
  std::ofstream(base + ".c") << c_program(t, s);
  std::printf("saved %s.seq and %s.c\n", base.c_str(), base.c_str());
}

// Runs beside the main thread and never returns: it wakes every half second and ends the whole
// process when a call has overstayed.
void watchdog() {
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const int64_t d = g_stop.deadline_ns.load();
    // A deadline of 0 means there is nothing to watch. Otherwise the call gets g_hard more
    // seconds: with 10, the test holds once 10e9 ns have passed since the deadline, noticed up to
    // half a second later.
    if (d != 0 && now_ns() > d + static_cast<int64_t>(g_hard * 1e9)) {
      // Held until the process ends, so the text and names read below cannot change under the same
      // mutex while they are written.
      std::lock_guard<std::mutex> lock(g_current_mutex);
      std::string cmd = "mkdir -p '" + g_out_dir + "'";
      // Builds the name from the crash file's: out/crash-x.seq becomes out/hung-x.seq. The 7 is
      // the length of "/crash-", and the path must contain that part.
      const std::string path = g_crash_path.substr(0, g_crash_path.rfind("/crash-")) + "/hung-" +
                               g_crash_path.substr(g_crash_path.rfind("/crash-") + 7);
      if (std::system(cmd.c_str()) == 0) std::ofstream(path) << g_current_text;
      // The main thread is inside the call: the counts stay as they were.
      std::printf("%s", g_crash_counts.c_str());
      // The label is the note from index 14 up to its first colon: a colon at index 30 gives 16
      // characters.
      std::printf("finding past-stop %s: a call did not return %.0f s after its stop request; saved %s\n",
                  g_crash_note.substr(14, g_crash_note.find(':') - 14).c_str(), g_hard, path.c_str());
      // Needed because _exit does not flush stdio.
      std::fflush(stdout);
      // A plain exit would run destructors and exit handlers while the main thread is still inside
      // the call.
      _exit(4);
    }
  }
}

}  // namespace seqc
