// Generating a sequence from its seed, and writing and reading sequence files.
#include "seq_check.hpp"

namespace seqc {

const char* kind_name(Kind k) {
  switch (k) {
    case Kind::kAssert: return "assert";
    case Kind::kPush: return "push";
    case Kind::kPop: return "pop";
    case Kind::kCheck: return "check";
    case Kind::kCheckAssuming: return "check-assuming";
    case Kind::kGc: return "gc";
    case Kind::kOldModel: return "old-model";
    case Kind::kObjective: return "objective";
    case Kind::kSoft: return "soft";
    case Kind::kCerts: return "certs";
  }
  return "?";
}

std::string option_value(const Options& o, const std::string& name) {
  for (const auto& kv : o)
    if (kv.first == name) return kv.second;
  return "";
}

void set_option(Options& o, const std::string& name, const std::string& value) {
  for (auto& kv : o)
    if (kv.first == name) {
      kv.second = value;
      return;
    }
  o.push_back({name, value});
}

// Whether the options let the theory's solvers make proofs (the eager
// bit-vector and floating-point solvers refuse to).
bool proofs_possible(const Theory& t, const Options& o) {
  for (const auto& kv : t.itp_options)
    if (option_value(o, kv.first) != kv.second) return false;
  return true;
}

// The engines an objective sequence may run with, each axis by the option
// that chooses it (the default first): the priority's own engine, the
// engine of the objectives' sort and, with soft formulas, the MaxSMT engine
// (maximum resolution only where proofs are possible) and the encoding of
// the soft sums. The floating-point engines take the solvers they support
// (the eager one alone for ofpbs, none of them the interval solver), the
// unified lexicographic engine reaches strict optima of Real objectives
// only at a stop request, and the external MaxSAT engine needs an engine of
// the caller's: these are left out.
using Axes = std::vector<std::pair<std::string, std::vector<std::string>>>;

Axes engine_axes(const std::string& priority, ObjSort sort, const Options& o, bool proofs) {
  Axes axes;
  if (priority == "lex")
    axes.push_back({"opt.lex.engine", sort == ObjSort::kReal ? std::vector<std::string>{"ite"}
                                                             : std::vector<std::string>{"ite", "uni"}});
  if (priority == "par") axes.push_back({"opt.par.engine", {"lex", "gia"}});
  if (sort == ObjSort::kBv) {
    axes.push_back({"opt.theory.bv.engine", {"obvbs", "obvwa", "omt"}});
  } else if (sort == ObjSort::kFp) {
    const std::string mode = option_value(o, "theory.fp.mode");
    if (mode.empty() || mode == "1") axes.push_back({"opt.theory.fp.engine", {"ofpbs", "ofpbls", "omt"}});
    else if (mode == "0") axes.push_back({"opt.theory.fp.engine", {"ofpbls", "omt"}});
  } else {
    axes.push_back({"opt.strategy", {"bin", "lin", "ada"}});
  }
  if (!option_value(o, "opt.maxsmt_engine").empty()) {
    axes.push_back({"opt.maxsmt_engine", proofs ? std::vector<std::string>{"omt", "maxres"}
                                                : std::vector<std::string>{"omt"}});
    axes.push_back({"opt.asoft.encoding", {"car", "seq", "la"}});
  }
  return axes;
}

// Whether a theory takes part in the soft-certificate sequences: objectives
// over Int or Real, and proofs from every option set.
bool soft_itp_theory(const Theory& t) {
  return (t.objectives == ObjSort::kInt || t.objectives == ObjSort::kReal) && t.itp_options.empty();
}

// Soft-certificate sequences ("--modes softitp"; written as objective
// sequences with "interpolation" on, so that they replay as those): an
// optimising environment with interpolation groups, soft groups over every
// encoding and MaxSMT engine, objectives over the groups and the theory's
// terms, assertions that read the groups' names (of groups made at the
// first level, which no pop takes away), and the model and every
// certificate asked after each call that only records, after pops and
// after collections.
Seq soft_itp_sequence(const Theory& t, Seq s, Rng& r) {
  s.mode = "opt";
  s.secondary = "none";
  static const std::vector<std::string> priorities = {"box", "box", "lex", "lex", "par"};
  const std::string priority = r.pick(priorities);
  set_option(s.options, "opt.priority", priority);
  set_option(s.options, "interpolation", "true");
  static const std::vector<std::string> core_modes = {"0", "1", "2", "3"};
  const std::string cores = r.pick(core_modes);
  if (cores != "0") set_option(s.options, "unsat_core_generation", cores);
  set_option(s.options, "opt.maxsmt_engine", "omt");
  for (const auto& axis : engine_axes(priority, t.objectives, s.options, true))
    set_option(s.options, axis.first, r.pick(axis.second));
  const bool integer = t.objectives == ObjSort::kInt;
  const char* p = integer ? "x" : "r";
  AtomReader reader(t, s);
  for (const std::string& b : t.bounds) s.ops.push_back({Kind::kAssert, 0, 0, b, {}});
  // Groups made at the first level: assertions may read their names.
  std::vector<std::string> base;
  auto soft = [&](int level) {
    Op op{Kind::kSoft, 0, r.below(2), formula(t, r, 1), {}};
    op.args.push_back(std::to_string(r.range(1, 4)));
    op.args.push_back("s" + std::to_string(r.below(2)));
    if (level == 0 && std::find(base.begin(), base.end(), op.args[1]) == base.end()) base.push_back(op.args[1]);
    s.ops.push_back(op);
  };
  const int first = r.range(1, 3);
  for (int i = 0; i < first; ++i) soft(0);
  auto objective = [&]() {
    Op op{Kind::kObjective, 0, 0, "", {}};
    if (!base.empty() && r.chance(60)) {
      op.text = r.pick(base);
      op.args.push_back(r.chance(80) ? "minimize" : "maximize");
    } else {
      op.text = t.objective_term(r);
      op.args.push_back(r.chance(50) ? "minimize" : "maximize");
    }
    s.ops.push_back(op);
  };
  const int objectives = priority == "par" ? 2 : r.range(0, 2);
  for (int i = 0; i < objectives; ++i) objective();
  // An atom over a group's name.
  auto reading = [&]() -> std::string {
    const std::string g = r.pick(base);
    const int k = r.below(10);
    if (k < 5) return cmp(r, g, real_text(r.range(-2, 8)));
    if (k < 7 && base.size() == 2) return cmp(r, "(+ s0 s1)", real_text(r.range(0, 10)));
    const std::string v = var(r, p, 5);
    return integer ? "(< " + v + " (to_int " + g + "))" : cmp(r, v, g);
  };
  auto certs = [&](bool model) {
    Op c{Kind::kCerts, 0, 0, "", {}};
    if (cores != "0") c.args.push_back(cores == "2" || r.chance(25) ? "core-ext" : "core");
    c.args.push_back("ua");
    c.args.push_back("itp");
    if (model) c.args.push_back("model");
    for (size_t i = c.args.size(); i > 1; --i)
      std::swap(c.args[i - 1], c.args[static_cast<size_t>(r.below(static_cast<int>(i)))]);
    s.ops.push_back(c);
  };
  int level = 0;
  const int n = r.range(10, 30);
  for (int i = 0; i < n; ++i) {
    const int k = r.below(100);
    Op op{Kind::kAssert, 0, r.below(2), "", {}};
    if (k < 30) {
      op.text = !base.empty() && r.chance(35) ? reading() : formula(t, r, 2);
    } else if (k < 38) {
      soft(level);
      certs(true);
      continue;
    } else if (k < 46) {
      op.kind = Kind::kPush;
      ++level;
    } else if (k < 53) {
      if (level == 0) continue;
      op.kind = Kind::kPop;
      --level;
    } else if (k < 70) {
      op.kind = Kind::kCheck;
    } else if (k < 85) {
      op.kind = Kind::kCheckAssuming;
      const int m = r.range(1, 2);
      for (int j = 0; j < m; ++j) {
        // A bound on a group's name, a Boolean constant or a theory atom;
        // one the reader folds into something else (an equality into two
        // bounds, a constant) is no literal: a Boolean constant stands in.
        std::string a;
        if (!base.empty() && r.chance(30)) {
          static const char* bounds[] = {"<=", "<", ">=", ">"};
          a = "(" + std::string(bounds[r.below(4)]) + " " + r.pick(base) + " " + real_text(r.range(0, 6)) + ")";
        } else {
          a = r.chance(40) ? var(r, "b", 3) : t.atom(r);
          if (!reader.is_atom(a)) a = var(r, "b", 3);
        }
        op.args.push_back(r.chance(30) ? "(not " + a + ")" : a);
      }
    } else if (k < 91) {
      op.kind = Kind::kGc;
    } else {
      objective();
      certs(true);
      continue;
    }
    s.ops.push_back(op);
    // The model and the certificates after the step, often.
    if (r.chance(70)) certs(true);
  }
  s.ops.push_back({Kind::kCheck, 0, 0, "", {}});
  certs(true);
  return s;
}

void settle_options(const Theory& t, Options& options, bool proofs, bool opt) {
  if (proofs) {
    for (const auto& o : t.itp_options) {
      bool set = false;
      for (auto& have : options)
        if (have.first == o.first) {
          // Proofs over the eager solvers are refused by design: keep
          // the option set's other choices and the deciding solver it needs.
          if (o.first != "theory.fp.mode" || have.second == "1") have.second = o.second;
          set = true;
        }
      if (!set) options.push_back(o);
    }
  }
  // No floating-point engine optimises over the interval solver.
  if (opt && t.objectives == ObjSort::kFp && option_value(options, "theory.fp.mode") == "2") {
    for (const auto& o : proofs ? t.itp_options : Options{{"theory.fp.mode", "1"}})
      set_option(options, o.first, o.second);
  }
}

std::vector<std::string> opt_priorities(const Theory& t) {
  // Pareto fronts of Int and Real objectives; the strict optima of Real
  // ones make walks that end only at a stop request, so they come less
  // often.
  static const std::vector<std::string> int_priorities = {"box", "box", "lex", "lex", "par"};
  static const std::vector<std::string> real_priorities = {"box", "box", "box", "lex", "lex", "lex", "par"};
  static const std::vector<std::string> priorities = {"box", "box", "lex"};
  return !t.priorities.empty()              ? t.priorities
         : t.objectives == ObjSort::kInt  ? int_priorities
         : t.objectives == ObjSort::kReal ? real_priorities
                                          : priorities;
}

Seq generate(const std::vector<Theory>& theories, const GenChoice& choice, uint64_t seed) {
  Rng r(seed);
  Seq s;
  s.seed = seed;
  const std::string tname = r.pick(choice.theories);
  const Theory* t = nullptr;
  for (const Theory& c : theories)
    if (c.name == tname) t = &c;
  s.theory = tname;
  std::vector<Options> sets;
  for (const Options& o : t->option_sets) {
    bool skip = false;
    for (const auto& kv : o)
      skip = skip || std::find(choice.skip_options.begin(), choice.skip_options.end(),
                               kv.first + "=" + kv.second) != choice.skip_options.end();
    if (!skip) sets.push_back(o);
  }
  s.options = choice.default_options ? t->option_sets[0] : r.pick(sets);
  std::vector<std::string> modes;
  for (const std::string& m : choice.modes)
    if ((m != "opt" || t->objectives != ObjSort::kNone) && (m != "softitp" || soft_itp_theory(*t)))
      modes.push_back(m);
  s.mode = modes.empty() ? "plain" : r.pick(modes);
  if (s.mode == "softitp") return soft_itp_sequence(*t, std::move(s), r);
  s.secondary = r.pick(choice.secondaries);
  bool proofs = false;
  if (s.mode == "cores") {
    static const std::vector<std::string> core_modes = {"1", "1", "2", "3"};
    s.options.push_back({"unsat_core_generation", r.pick(core_modes)});
    proofs = s.options.back().second == "1";
  } else if (s.mode == "itp") {
    s.options.push_back({"interpolation", "true"});
    proofs = true;
  }
  // Objective sequences: a priority, soft formulas in some (with their
  // engine and encoding), unsat cores in some, whose certificates follow
  // the optimisation's answers as any other; cores from proofs and maximum
  // resolution need solvers that make proofs.
  bool soft = false;
  std::string priority;
  if (s.mode == "opt") {
    priority = r.pick(opt_priorities(*t));
    set_option(s.options, "opt.priority", priority);
    if (r.chance(40)) {
      static const std::vector<std::string> core_modes = {"1", "2", "3"};
      set_option(s.options, "unsat_core_generation", r.pick(core_modes));
      proofs = option_value(s.options, "unsat_core_generation") == "1";
    }
    soft = r.chance(40);
    if (soft) {
      static const std::vector<std::string> engines = {"omt", "maxres"};
      static const std::vector<std::string> encodings = {"car", "seq", "la"};
      set_option(s.options, "opt.maxsmt_engine", r.pick(engines));
      set_option(s.options, "opt.asoft.encoding", r.pick(encodings));
      proofs = proofs || option_value(s.options, "opt.maxsmt_engine") == "maxres";
    }
  }
  settle_options(*t, s.options, proofs, s.mode == "opt");
  if (s.mode == "opt") {
    for (const auto& axis : engine_axes(priority, t->objectives, s.options, proofs_possible(*t, s.options)))
      set_option(s.options, axis.first, r.pick(axis.second));
  }
  // Pareto walks in callback mode, drawn from a stream of their own so that
  // every other sequence of the seed stays as it was: each check walks the
  // whole front through the runner's handler, which some checks end early.
  Rng walks(seed ^ 0x6A09E667F3BCC909ull);
  const bool callback = s.mode == "opt" && priority == "par" && walks.chance(35);
  if (callback) set_option(s.options, "opt.par.mode", "callback");
  const std::string core_mode = option_value(s.options, "unsat_core_generation");
  const bool par = option_value(s.options, "opt.priority") == "par";
  // Most objective sequences bound every constant; the others meet
  // unbounded objectives too.
  if (s.mode == "opt" && r.chance(85))
    for (const std::string& b : t->bounds) s.ops.push_back({Kind::kAssert, 0, 0, b, {}});
  int level[2] = {0, 0};
  const int nenv = s.secondary == "none" ? 1 : 2;
  AtomReader reader(*t, s);
  Rng again(~seed);
  // The certificate requests and repeated checks come from a stream of
  // their own.
  Rng extra(seed ^ 0xC3A5C85C97CB3127ull);
  auto skipped = [&](Kind k) {
    return std::find(choice.skip_ops.begin(), choice.skip_ops.end(), kind_name(k)) != choice.skip_ops.end();
  };
  auto certs = [&](int env) {
    if (skipped(Kind::kCerts)) return;
    Op c{Kind::kCerts, env, 0, "", {}};
    c.args.push_back(core_mode == "2" || extra.chance(25) ? "core-ext" : "core");
    c.args.push_back("ua");
    if (s.mode == "itp") c.args.push_back("itp");
    for (size_t i = c.args.size(); i > 1; --i)
      std::swap(c.args[i - 1], c.args[static_cast<size_t>(extra.below(static_cast<int>(i)))]);
    s.ops.push_back(c);
  };
  auto objective = [&](Op& op, const std::vector<std::string>& soft_ids) {
    op.kind = Kind::kObjective;
    op.env = 0;
    if (!soft_ids.empty() && r.chance(40)) {
      op.text = r.pick(soft_ids);
      op.args.push_back("minimize");
      return;
    }
    op.text = t->objective_term(r);
    static const std::vector<std::string> dirs = {"minimize", "maximize", "minimize-signed",
                                                  "maximize-signed"};
    op.args.push_back(t->objectives == ObjSort::kBv ? r.pick(dirs) : dirs[static_cast<size_t>(r.below(2))]);
  };
  std::vector<std::string> soft_ids;
  // A group's id names a constant only while the group has a soft formula:
  // the pop that takes its last one away releases the name, and an
  // objective over it would be read against an unknown symbol. So the ids
  // an objective may use are those of the soft formulas on the open levels.
  std::vector<std::vector<std::string>> soft_levels(1);
  auto track_soft_ids = [&](const Op& op) {
    if (op.kind == Kind::kPush) soft_levels.emplace_back();
    if (op.kind == Kind::kSoft) soft_levels.back().push_back(op.args[1]);
    if (op.kind == Kind::kPop) soft_levels.pop_back();
    soft_ids.clear();
    for (const auto& lvl : soft_levels)
      for (const std::string& id : lvl)
        if (std::find(soft_ids.begin(), soft_ids.end(), id) == soft_ids.end())
          soft_ids.push_back(id);
  };
  if (s.mode == "opt" && !skipped(Kind::kObjective)) {
    const int m = par ? 2 : r.range(1, 3);
    for (int j = 0; j < m; ++j) {
      Op op{Kind::kObjective, 0, 0, "", {}};
      objective(op, soft_ids);
      s.ops.push_back(op);
    }
  }
  const int n = r.range(8, 36);
  for (int i = 0; i < n; ++i) {
    Op op{Kind::kAssert, nenv == 2 && r.chance(30) ? 1 : 0, 0, "", {}};
    const int k = r.below(100);
    if (k < 38) {
      op.kind = Kind::kAssert;
      op.group = s.mode == "itp" ? r.below(2) : 0;
      op.text = formula(*t, r, 2);
    } else if (k < 48) {
      op.kind = Kind::kPush;
      ++level[op.env];
    } else if (k < 56) {
      if (level[op.env] == 0) continue;
      op.kind = Kind::kPop;
      --level[op.env];
    } else if (k < 74) {
      op.kind = Kind::kCheck;
    } else if (k < 86) {
      op.kind = Kind::kCheckAssuming;
      const int m = r.range(1, 3);
      for (int j = 0; j < m; ++j) {
        // Assumptions are literals: a Boolean constant, an atom or the
        // negation of one. A theory atom the reader folds into something
        // else (a constant, a conjunction of disequalities, ...) is drawn
        // again from a stream of its own, so that every other draw of the
        // seed stays as it was; after a few such draws a Boolean constant
        // stands in.
        std::string a = r.chance(40) ? var(r, "b", 3) : t->atom(r);
        for (int tries = 1; !reader.is_atom(a); ++tries) a = tries < 8 ? t->atom(again) : var(again, "b", 3);
        op.args.push_back(r.chance(40) ? "(not " + a + ")" : a);
      }
    } else if (k < 90) {
      op.kind = Kind::kGc;
    } else if (k < 95) {
      op.kind = Kind::kOldModel;
    } else {
      if (s.mode != "opt") continue;
      if (soft && r.chance(50)) {
        // A soft formula of one of two groups, weight 1 to 4.
        op.kind = Kind::kSoft;
        op.env = 0;
        op.text = formula(*t, r, 1);
        op.args.push_back(std::to_string(r.range(1, 4)));
        op.args.push_back("s" + std::to_string(r.below(2)));
      } else {
        objective(op, soft_ids);
      }
    }
    if (skipped(op.kind)) {
      if (op.kind == Kind::kPush) --level[op.env];
      if (op.kind == Kind::kPop) ++level[op.env];
      continue;
    }
    s.ops.push_back(op);
    if (op.env == 0) track_soft_ids(op);
    const bool decides = op.kind == Kind::kCheck || op.kind == Kind::kCheckAssuming;
    if (!decides) {
      if (op.kind != Kind::kOldModel && op.kind != Kind::kObjective && extra.chance(25)) certs(op.env);
      continue;
    }
    // A callback walk the handler ends after one to three points, often
    // followed by whole walks of the same front.
    const bool callback_walk = callback && op.env == 0;
    if (callback_walk && walks.chance(40)) {
      op.stop = walks.range(1, 3);
      s.ops.back().stop = op.stop;
    }
    if (extra.chance(85)) certs(op.env);
    // The same check again with nothing changed: the same answer and optima
    // (a Pareto walk moves on to its next point instead, so its checks come
    // in runs).
    int repeats = 0;
    if (callback_walk) {
      repeats = walks.below(3) + (op.stop > 0 ? 1 : 0);
    } else if (par && op.env == 0) {
      while (repeats < 12 && extra.chance(75)) ++repeats;
    } else if (extra.chance(s.mode == "opt" ? 50 : 20)) {
      repeats = 1;
    }
    for (int j = 0; j < repeats; ++j) {
      if (callback_walk) op.stop = op.stop > 0 && walks.chance(75) ? 0 : walks.chance(30) ? walks.range(1, 3) : 0;
      s.ops.push_back(op);
      if (extra.chance(60)) certs(op.env);
    }
  }
  s.ops.push_back({Kind::kCheck, 0, 0, "", {}});
  certs(0);
  return s;
}

// ---- Sequence files. -------------------------------------------------------

std::string seq_text(const Seq& s) {
  std::ostringstream o;
  o << "# seq_check sequence (replay: seq_check --replay FILE)\n";
  o << "seed " << s.seed << "\ntheory " << s.theory << "\nmode " << s.mode << "\nsecondary "
    << s.secondary << "\n";
  for (const auto& kv : s.options) o << "option " << kv.first << " " << kv.second << "\n";
  for (const Op& op : s.ops) {
    o << kind_name(op.kind) << " " << op.env;
    if (op.stop > 0) o << " stop=" << op.stop;
    if (op.kind == Kind::kAssert) o << " " << op.group << " " << op.text;
    if (op.kind == Kind::kCheckAssuming)
      for (const std::string& a : op.args) o << " " << a;
    if (op.kind == Kind::kObjective) o << " " << op.args[0] << " " << op.text;
    if (op.kind == Kind::kSoft) o << " " << op.args[0] << " " << op.args[1] << " " << op.text;
    // The interpolation group of a soft formula, where one is chosen.
    if (op.kind == Kind::kSoft && op.group != 0) o << " " << op.group;
    if (op.kind == Kind::kCerts)
      for (const std::string& a : op.args) o << " " << a;
    o << "\n";
  }
  return o.str();
}

// Splits a line's rest into top-level s-expressions / symbols.
std::vector<std::string> sexprs(const std::string& text) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && text[i] == ' ') ++i;
    if (i >= text.size()) break;
    size_t j = i;
    if (text[i] == '(') {
      int depth = 0;
      for (; j < text.size(); ++j) {
        if (text[j] == '(') ++depth;
        if (text[j] == ')' && --depth == 0) {
          ++j;
          break;
        }
      }
    } else {
      while (j < text.size() && text[j] != ' ') ++j;
    }
    out.push_back(text.substr(i, j - i));
    i = j;
  }
  return out;
}

bool parse_seq(const std::string& path, Seq& s) {
  std::ifstream in(path);
  if (!in) return false;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream ls(line);
    std::string word;
    ls >> word;
    std::string rest;
    std::getline(ls, rest);
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    if (word == "seed") {
      s.seed = std::strtoull(rest.c_str(), nullptr, 10);
    } else if (word == "theory") {
      s.theory = rest;
    } else if (word == "mode") {
      s.mode = rest;
    } else if (word == "secondary") {
      s.secondary = rest;
    } else if (word == "option") {
      const size_t sp = rest.find(' ');
      s.options.push_back({rest.substr(0, sp), sp == std::string::npos ? "" : rest.substr(sp + 1)});
    } else {
      static const std::map<std::string, Kind> kinds = {
          {"assert", Kind::kAssert},        {"push", Kind::kPush},
          {"pop", Kind::kPop},              {"check", Kind::kCheck},
          {"check-assuming", Kind::kCheckAssuming}, {"gc", Kind::kGc},
          {"old-model", Kind::kOldModel},   {"objective", Kind::kObjective},
          {"soft", Kind::kSoft},            {"certs", Kind::kCerts}};
      auto it = kinds.find(word);
      if (it == kinds.end()) return false;
      Op op{it->second, 0, 0, "", {}};
      std::vector<std::string> parts = sexprs(rest);
      if (parts.empty()) return false;
      op.env = std::atoi(parts[0].c_str());
      if ((op.kind == Kind::kCheck || op.kind == Kind::kCheckAssuming) && parts.size() > 1 &&
          parts[1].rfind("stop=", 0) == 0) {
        op.stop = std::atoi(parts[1].c_str() + 5);
        parts.erase(parts.begin() + 1);
      }
      if (op.kind == Kind::kAssert) {
        if (parts.size() != 3) return false;
        op.group = std::atoi(parts[1].c_str());
        op.text = parts[2];
      } else if (op.kind == Kind::kCheckAssuming || op.kind == Kind::kCerts) {
        op.args.assign(parts.begin() + 1, parts.end());
      } else if (op.kind == Kind::kSoft) {
        if (parts.size() != 4 && parts.size() != 5) return false;
        op.args = {parts[1], parts[2]};
        op.text = parts[3];
        if (parts.size() == 5) op.group = std::atoi(parts[4].c_str());
      } else if (op.kind == Kind::kObjective) {
        if (parts.size() != 3) return false;
        op.args.push_back(parts[1]);
        op.text = parts[2];
      }
      s.ops.push_back(op);
    }
  }
  return !s.theory.empty();
}

}  // namespace seqc
