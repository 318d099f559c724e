// Drives random sequences of the solver's stateful calls through
// lintova.h and optilintova.h and checks every answer with oracles that need
// no peer:
//
//   seq_check [--seed S] [--count N] [--theories uf,lia,...] [--modes plain,...]
//             [--secondary none,shared,copy] [--default-options] [--skip-ops K,...]
//             [--skip-options NAME=VALUE,...]
//             [--timeout SEC] [--peer CMD]
//             [--grace SEC] [--out DIR] [--min-seconds SEC] [--quiet] [--print]
//             [--features FILE]
//   seq_check --replay FILE.seq [--timeout SEC] [--c-trace FILE.c] [--minimise]
//   seq_check --list
//
// --theories all takes every theory, the ones drawn only when named among
// them; --features FILE writes the run's feature table, pair counts and
// gaps (seq_check.hpp says what is generated and checked); with --print it
// writes the table of the sequences generated, without running them (the
// table depends on the sequences' texts alone).
#include "seq_check.hpp"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>
#include <csignal>

namespace seqc {
namespace {

// Splits at commas and drops empty pieces: "uf,,lia" gives {uf, lia}, while "" or "," gives an
// empty vector, which main turns into a usage error for theories, modes and secondaries.
std::vector<std::string> split(const std::string& s) {
  std::vector<std::string> out;
  std::stringstream ss(s);
  std::string x;
  while (std::getline(ss, x, ','))
    if (!x.empty()) out.push_back(x);
  return out;
}

// Returns the exit status as well as printing, so main can write "return usage()". Status 2 means
// the run could not start, apart from 1, which reports findings.
int usage() {
  std::fprintf(stderr,
               "usage: seq_check [--seed S] [--count N] [--theories T,...] [--modes M,...]\n"
               "                 [--secondary none,shared,copy] [--default-options] [--skip-ops gc,...]\n"
               "                 [--skip-options NAME=VALUE,...]\n"
               "                 [--timeout SEC] [--peer 'z3 -T:10']\n"
               "                 [--grace SEC] [--hard SEC] [--out DIR] [--min-seconds SEC] [--quiet] [--print]\n"
               "                 [--features FILE]\n"
               "       seq_check --replay FILE.seq [--c-trace FILE.c] [--minimise [--min-seconds SEC]]\n"
               "       seq_check --list\n");
  return 2;
}

}  // namespace
}  // namespace seqc

using namespace seqc;

// Parses the options, prepares the process (watchdog, output directory, crash handlers), then
// either replays one file or generates and runs count sequences. The exit status is 0 when nothing
// was found, 1 when there was a finding and 2 for bad arguments, an unreadable replay file or an
// output directory that cannot be made.
int main(int argc, char** argv) {
  const std::vector<Theory> theories = make_theories();
  GenChoice choice;
  // Theories marked named_only stay out of the default choice; they come in through --theories, by
  // name or with "all".
  for (const Theory& t : theories)
    if (!t.named_only) choice.theories.push_back(t.name);
  choice.modes = {"plain", "cores", "itp", "opt"};
  choice.secondaries = {"none", "none", "shared", "copy"};
  uint64_t seed = 1;
  long count = 100;
  double min_seconds = 60;
  bool quiet = false, minimise_replay = false, print_only = false;
  std::string replay, c_trace, features_path;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, so the loop does not read it as an option. At
    // the end of the command line it gives "", which the numeric options read as 0.
    auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--seed") seed = std::strtoull(value().c_str(), nullptr, 10);
    else if (a == "--count") count = std::atol(value().c_str());
    else if (a == "--theories") {
      choice.theories = split(value());
      // Only a list that is exactly {all} is expanded. In "all,uf" the word stays an ordinary name
      // and goes through the theory lookup below.
      if (choice.theories == std::vector<std::string>{"all"}) {
        choice.theories.clear();
        for (const Theory& t : theories) choice.theories.push_back(t.name);
      }
    }
    else if (a == "--modes") choice.modes = split(value());
    else if (a == "--secondary") choice.secondaries = split(value());
    else if (a == "--default-options") choice.default_options = true;
    else if (a == "--skip-ops") choice.skip_ops = split(value());
    else if (a == "--skip-options") choice.skip_options = split(value());
    else if (a == "--timeout") g_timeout = std::atof(value().c_str());
    else if (a == "--grace") g_grace = std::atof(value().c_str());
    else if (a == "--hard") g_hard = std::atof(value().c_str());
    else if (a == "--out") g_out_dir = value();
    else if (a == "--min-seconds") min_seconds = std::atof(value().c_str());
    else if (a == "--quiet") quiet = true;
    else if (a == "--print") print_only = true;
    else if (a == "--replay") replay = value();
    else if (a == "--c-trace") c_trace = value();
    else if (a == "--peer") g_peer = value();
    else if (a == "--minimise") minimise_replay = true;
    else if (a == "--features") features_path = value();
    else if (a == "--list") {
      // Answers during parsing, so arguments after --list are not looked at and no thread or
      // directory is made.
      for (const Theory& t : theories) {
        std::printf("%s:", t.name.c_str());
        for (const Options& o : t.option_sets) {
          std::printf(" [");
          for (size_t k = 0; k < o.size(); ++k) std::printf("%s%s=%s", k ? " " : "", o[k].first.c_str(), o[k].second.c_str());
          std::printf("]");
        }
        std::printf("\n");
      }
      return 0;
    } else return usage();
  }
  if (choice.theories.empty() || choice.modes.empty() || choice.secondaries.empty()) return usage();
  // Names are checked before any work starts, because the run loop dereferences the result of
  // theory_named without testing it.
  for (const std::string& n : choice.theories)
    if (theory_named(theories, n) == nullptr) {
      std::fprintf(stderr, "seq_check: unknown theory %s\n", n.c_str());
      return 2;
    }
  // Started after parsing, so the globals set by the options hold their final values before a
  // second thread can read them. Detached because main returns without joining it.
  std::thread(watchdog).detach();
  // With -p an existing directory counts as success, so runs can share one. The quotes keep a path
  // with spaces in one piece.
  if (std::system(("mkdir -p '" + g_out_dir + "'").c_str()) != 0) {
    std::fprintf(stderr, "seq_check: cannot make %s\n", g_out_dir.c_str());
    return 2;
  }
  signal(SIGSEGV, on_crash);
  signal(SIGABRT, on_crash);
  signal(SIGBUS, on_crash);
  signal(SIGFPE, on_crash);

  if (!replay.empty()) {
    Seq s;
    const Theory* t = nullptr;
    // The order matters: s.theory is looked up only once parse_seq has succeeded, and the same
    // test leaves t non-null for everything below.
    if (!parse_seq(replay, s) || (t = theory_named(theories, s.theory)) == nullptr) {
      std::fprintf(stderr, "seq_check: cannot read %s\n", replay.c_str());
      return 2;
    }
    // Written before the sequence runs, so the C program is there even if the run crashes. The
    // temporary stream closes at the end of the statement.
    if (!c_trace.empty()) std::ofstream(c_trace) << c_program(*t, s);
    if (minimise_replay) {
      // Cut down to the first kind of finding it shows (a crash first).
      std::string kind;
      // Crashes are ruled out first because run_sequence reports by returning its findings, which
      // a crashing sequence never gets to do.
      if (crashes(*t, s)) {
        kind = "crash";
      } else {
        std::vector<Finding> fs = run_sequence(*t, s, nullptr);
        if (!fs.empty()) kind = fs[0].kind;
      }
      if (kind.empty()) {
        std::printf("no finding\n");
        return 0;
      }
      Seq small = minimise(*t, s, kind, min_seconds);
      // "dir/a.seq" gives the base "dir/a.min", hence a.min.seq and a.min.c, and the input file is
      // kept. Without ".seq" in the name, rfind gives npos and the whole name is used.
      const std::string base = replay.substr(0, replay.rfind(".seq")) + ".min";
      std::ofstream(base + ".seq") << seq_text(small);
      std::ofstream(base + ".c") << c_program(*t, small);
      std::printf("finding %s: %zu of %zu operations left; saved %s.seq and %s.c\n", kind.c_str(),
                  small.ops.size(), s.ops.size(), base.c_str(), base.c_str());
      return 1;
    }
    // Armed before the run, since the reporting below is not reached after a crash.
    arm_crash_saver(seq_text(s), s.seed);
    Stats stats;
    std::vector<Finding> fs = run_sequence(*t, s, &stats);
    // f.op counts from 0 and indexes s.ops; the printed position counts from 1.
    for (const Finding& f : fs)
      std::printf("finding %s at op %zu (%s): %s\n", f.kind.c_str(), f.op + 1, kind_name(s.ops[f.op].kind),
                  f.detail.c_str());
    for (const auto& kv : stats.checks) std::printf("check %s %ld\n", kv.first.c_str(), kv.second);
    for (const auto& kv : stats.notes) std::printf("note %ld %s\n", kv.second, kv.first.c_str());
    return fs.empty() ? 0 : 1;
  }

  Stats stats;
  FeatureTable features;
  std::set<std::string> saved;
  long sequences = 0;
  std::map<std::string, long> per_theory;
  for (long k = 0; k < count; ++k) {
    // Only the seed differs between calls to generate, so one sequence of a long run can be asked
    // for alone: the third of --seed 40 has seed 42, that is --seed 42 --count 1 with the other
    // options unchanged.
    const uint64_t sd = seed + static_cast<uint64_t>(k);
    Seq s = generate(theories, choice, sd);
    if (print_only) {
      // With --features, the table of the sequences without running them.
      if (features_path.empty()) std::printf("%s", seq_text(s).c_str());
      else features.add(s);
      continue;
    }
    const Theory& t = *theory_named(theories, s.theory);
    features.add(s);
    // Pushes out buffered lines first, so what earlier sequences printed is not lost if this one
    // ends the process.
    std::fflush(stdout);
    arm_crash_saver(seq_text(s), sd);
    std::vector<Finding> fs;
    fs = run_sequence(t, s, &stats);
    ++sequences;
    ++per_theory[s.theory];
    std::set<std::string> kinds;
    for (const Finding& f : fs) {
      // A kind is counted and printed once per sequence, at its first finding: three findings of
      // one kind add 1 here, not 3.
      if (!kinds.insert(f.kind).second) continue;
      ++stats.findings[f.kind];
      std::printf("finding %s seed %llu theory %s mode %s secondary %s at op %zu: %s\n", f.kind.c_str(),
                  static_cast<unsigned long long>(sd), s.theory.c_str(), s.mode.c_str(), s.secondary.c_str(),
                  f.op + 1, f.detail.c_str());
      const std::string key = f.kind + "/" + s.theory;
      // Across the run only the first sequence for each kind and theory is minimised and saved;
      // later ones are just printed. This keeps a frequent finding from spending min_seconds each
      // time.
      if (saved.insert(key).second) {
        // A "past-stop" sequence is saved whole, without being cut down.
        Seq small = f.kind == "past-stop" ? s : minimise(t, s, f.kind, min_seconds);
        save(t, small, f.kind);
      }
    }
    std::fflush(stdout);
    // Refreshed after each sequence, so the text kept for a crash covers all sequences finished so
    // far.
    g_crash_counts = counts_text(stats);
    if (!quiet && (k + 1) % 100 == 0) std::fprintf(stderr, "seq_check: %ld sequences\n", k + 1);
  }
  if (print_only) {
    if (features_path.empty()) return 0;
    std::vector<std::pair<std::string, std::string>> gaps;
    // summary fills gaps, which write then needs. Every allowed pair is either met or a gap, so 50
    // allowed and 42 met leave 8 gaps.
    const FeatureTable::Summary fs = features.summary(theories, choice.theories, choice.modes, &gaps);
    std::printf("features %zu pairs allowed %zu met %zu gaps %zu\n", fs.features, fs.allowed, fs.met, gaps.size());
    features.write(features_path, gaps);
    return 0;
  }
  std::printf("summary sequences %ld (seeds %llu..%llu)\n", sequences, static_cast<unsigned long long>(seed),
              static_cast<unsigned long long>(seed + static_cast<uint64_t>(count) - 1));
  for (const auto& kv : per_theory) std::printf("theory %s %ld\n", kv.first.c_str(), kv.second);
  std::printf("%s", counts_text(stats).c_str());
  std::vector<std::pair<std::string, std::string>> gaps;
  const FeatureTable::Summary fs = features.summary(theories, choice.theories, choice.modes, &gaps);
  std::printf("features %zu pairs allowed %zu met %zu gaps %zu\n", fs.features, fs.allowed, fs.met, gaps.size());
  // The coverage line above is printed on every full run; the table itself is written only on
  // request.
  if (!features_path.empty()) features.write(features_path, gaps);
  return stats.findings.empty() ? 0 : 1;
}
