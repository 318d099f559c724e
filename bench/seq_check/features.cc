// The feature table of a run: every feature the README's solver and
// optimisation sections name that a sequence can hold (theory, mode, second
// environment, each option value, each operation, each certificate and the
// call patterns of Pareto walks and repeated checks), read off the
// sequence's text alone, and how often each pair of features met.
//
// A pair is allowed where the generator could make a sequence holding both:
// some theory of the run, with one of its option sets and one of the run's
// modes settled as the generator settles them (the priority, cores and
// soft-formula engine of objective sequences, with the engines each of
// those draws from), takes both features. A pair allowed and never met is a gap: a
// corner of the call space the run did not test.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "seq_check.hpp"

namespace seqc {

namespace {

// Where a feature can occur: a theory, a mode and the options a sequence
// of that mode runs with, as the generator settles them from one of the
// theory's option sets and the mode's choices (objective sequences: the
// priority, the unsat cores and the soft-formula engine), with the engine
// axes it draws from.
struct Place {
  size_t theory;
  std::string mode;
  Options options;
  std::string priority;  // objective sequences
  bool soft = false;     // soft formulas drawn
  Axes axes;
};

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

std::string category(const std::string& feature) {
  const size_t eq = feature.find('=');
  return feature.substr(0, eq);
}

bool has_objectives(const Theory& t) { return t.objectives != ObjSort::kNone; }

bool walks_fronts(const Theory& t) {
  if (!has_objectives(t)) return false;
  const std::vector<std::string> ps = opt_priorities(t);
  return std::find(ps.begin(), ps.end(), "par") != ps.end();
}

bool in_options(const Options& o, const std::string& name, const std::string& value) {
  for (const auto& kv : o)
    if (kv.first == name && kv.second == value) return true;
  return false;
}

// The places of a theory's option set in a mode, as the generator makes
// them.
void add_places(std::vector<Place>& places, const Theory& t, size_t ti, const Options& set, const std::string& mode) {
  if (mode == "plain") {
    places.push_back({ti, mode, set, "", false, {}});
  } else if (mode == "cores") {
    for (const char* c : {"1", "2", "3"}) {
      Options o = set;
      o.push_back({"unsat_core_generation", c});
      settle_options(t, o, std::string(c) == "1", false);
      places.push_back({ti, mode, o, "", false, {}});
    }
  } else if (mode == "itp") {
    Options o = set;
    o.push_back({"interpolation", "true"});
    settle_options(t, o, true, false);
    places.push_back({ti, mode, o, "", false, {}});
  } else if (mode == "opt") {
    std::vector<std::string> priorities = opt_priorities(t);
    std::sort(priorities.begin(), priorities.end());
    priorities.erase(std::unique(priorities.begin(), priorities.end()), priorities.end());
    for (const std::string& pr : priorities)
      for (const char* cores : {"", "1", "2", "3"})
        for (const char* maxsmt : {"", "omt", "maxres"}) {
          Options o = set;
          set_option(o, "opt.priority", pr);
          if (*cores != 0) set_option(o, "unsat_core_generation", cores);
          if (*maxsmt != 0) set_option(o, "opt.maxsmt_engine", maxsmt);
          const bool proofs = std::string(cores) == "1" || std::string(maxsmt) == "maxres";
          settle_options(t, o, proofs, true);
          Place p{ti, mode, o, pr, *maxsmt != 0, engine_axes(pr, t.objectives, o, proofs_possible(t, o))};
          places.push_back(p);
        }
  }
}

// Whether `feature` can occur at the place.
bool allowed_at(const std::string& feature, const std::vector<Theory>& ts, const Place& p) {
  const Theory& t = ts[p.theory];
  const bool opt = p.mode == "opt";
  const std::string cat = category(feature);
  const std::string value = feature.substr(cat.size() + (cat.size() < feature.size() ? 1 : 0));
  if (cat == "theory") return value == t.name;
  if (cat == "mode") return value == p.mode;
  if (cat == "secondary") return true;
  if (starts_with(cat, "option:")) {
    const std::string name = cat.substr(7);
    if (in_options(p.options, name, value)) return true;
    for (const auto& axis : p.axes)
      if (axis.first == name) return std::find(axis.second.begin(), axis.second.end(), value) != axis.second.end();
    // Callback walks are drawn for any Pareto sequence.
    return name == "opt.par.mode" && value == "callback" && p.priority == "par";
  }
  if (cat == "op:objective") return opt;
  if (cat == "op:soft") return p.soft;
  // An interpolant is asked only in interpolation sequences, the model
  // among the certificates only in soft-certificate ones (whose places are
  // not listed: they are written as objective sequences).
  if (cat == "cert:itp") return p.mode == "itp";
  if (cat == "cert:model") return false;
  // Cores through the caller's extractor are what the extractor mode gives.
  if (cat == "cert:core") return !in_options(p.options, "unsat_core_generation", "2");
  if (starts_with(cat, "walk:")) return p.priority == "par";
  return true;
}

}  // namespace

std::vector<std::string> sequence_features(const Seq& s) {
  std::set<std::string> f;
  f.insert("theory=" + s.theory);
  f.insert("mode=" + s.mode);
  f.insert("secondary=" + s.secondary);
  for (const auto& kv : s.options) f.insert("option:" + kv.first + "=" + kv.second);
  const bool par = option_value(s.options, "opt.priority") == "par";
  const bool callback = par && option_value(s.options, "opt.par.mode") == "callback";
  bool checked = false, gc_since_check = false, changed = true, stopped_before = false;
  for (const Op& op : s.ops) {
    f.insert(std::string("op:") + kind_name(op.kind) + "=yes");
    if (op.kind == Kind::kCerts)
      for (const std::string& c : op.args) f.insert("cert:" + c + "=yes");
    const bool check = op.kind == Kind::kCheck || op.kind == Kind::kCheckAssuming;
    if (check && op.env == 0) {
      if (checked && !changed) f.insert("pattern:repeated-check=yes");
      if (checked && gc_since_check) f.insert("pattern:gc-between-checks=yes");
      if (par && op.kind == Kind::kCheckAssuming) f.insert("walk:under-assumptions=yes");
      if (par && checked && gc_since_check) f.insert("walk:gc-between-checks=yes");
      if (par && checked && !changed) f.insert("walk:next-point=yes");
      // Callback walks: one the handler ends early, and a whole walk right
      // after a stopped one with nothing changed.
      if (callback && op.stop > 0) f.insert("walk:stopped-early=yes");
      if (callback && op.stop == 0 && stopped_before && !changed) f.insert("walk:whole-after-stop=yes");
      stopped_before = callback && op.stop > 0;
      checked = true;
      gc_since_check = false;
      changed = false;
    } else if (op.kind == Kind::kGc) {
      gc_since_check = true;
    } else if (op.kind == Kind::kPush || op.kind == Kind::kPop) {
      if (par && checked && op.env == 0) f.insert("walk:push-pop=yes");
      changed = changed || op.env == 0;
    } else if (op.kind == Kind::kAssert || op.kind == Kind::kObjective || op.kind == Kind::kSoft) {
      changed = changed || op.env == 0;
    }
  }
  return {f.begin(), f.end()};
}

void FeatureTable::add(const Seq& s) {
  const std::vector<std::string> f = sequence_features(s);
  for (const std::string& a : f) ++single_[a];
  for (size_t i = 0; i < f.size(); ++i)
    for (size_t j = i + 1; j < f.size(); ++j)
      if (category(f[i]) != category(f[j])) ++pairs_[{f[i], f[j]}];
}

FeatureTable::Summary FeatureTable::summary(
    const std::vector<Theory>& ts, const std::vector<std::string>& theories,
    const std::vector<std::string>& modes,
    std::vector<std::pair<std::string, std::string>>* gaps) const {
  // Every feature the run could make: the ones it met, and every option
  // value, theory and mode of the run's theories.
  std::set<std::string> features;
  for (const auto& kv : single_) features.insert(kv.first);
  std::vector<Place> places;
  for (size_t i = 0; i < ts.size(); ++i) {
    if (std::find(theories.begin(), theories.end(), ts[i].name) == theories.end()) continue;
    features.insert("theory=" + ts[i].name);
    for (const Options& o : ts[i].option_sets)
      for (const auto& kv : o) features.insert("option:" + kv.first + "=" + kv.second);
    for (const std::string& m : modes) {
      if (m == "softitp") continue;  // written as an objective sequence
      if (m == "opt" && !has_objectives(ts[i])) continue;
      for (const Options& set : ts[i].option_sets) add_places(places, ts[i], i, set, m);
    }
  }
  for (const std::string& m : modes)
    if (m != "softitp") features.insert("mode=" + m);
  // What every run can make, met or not: the second environments, the
  // operations, the certificates, the engines of each priority and sort,
  // and the call patterns.
  for (const char* v : {"none", "shared", "copy"}) features.insert(std::string("secondary=") + v);
  for (Kind k : {Kind::kAssert, Kind::kPush, Kind::kPop, Kind::kCheck, Kind::kCheckAssuming,
                 Kind::kGc, Kind::kOldModel, Kind::kObjective, Kind::kSoft, Kind::kCerts})
    features.insert(std::string("op:") + kind_name(k) + "=yes");
  for (const char* c : {"core", "core-ext", "ua", "itp", "model"})
    features.insert(std::string("cert:") + c + "=yes");
  for (const char* p :
       {"pattern:repeated-check", "pattern:gc-between-checks", "walk:under-assumptions",
        "walk:gc-between-checks", "walk:next-point", "walk:push-pop", "walk:stopped-early",
        "walk:whole-after-stop"})
    features.insert(std::string(p) + "=yes");
  const bool opt_run = std::find(modes.begin(), modes.end(), "opt") != modes.end() ||
                       std::find(modes.begin(), modes.end(), "softitp") != modes.end();
  if (opt_run) {
    for (const char* v : {"1", "2", "3"})
      features.insert(std::string("option:unsat_core_generation=") + v);
    for (size_t i = 0; i < ts.size(); ++i) {
      if (!has_objectives(ts[i]) ||
          std::find(theories.begin(), theories.end(), ts[i].name) == theories.end())
        continue;
      for (const char* pr : {"box", "lex", "par"}) {
        if (std::string(pr) == "par" && !walks_fronts(ts[i])) continue;
        features.insert(std::string("option:opt.priority=") + pr);
        if (std::string(pr) == "par") features.insert("option:opt.par.mode=callback");
        for (const Options& o : ts[i].option_sets)
          for (const auto& axis :
               engine_axes(pr, ts[i].objectives, Options{o.begin(), o.end()}, true))
            for (const std::string& v : axis.second)
              features.insert("option:" + axis.first + "=" + v);
        Options soft{{"opt.maxsmt_engine", "omt"}};
        for (const auto& axis : engine_axes(pr, ts[i].objectives, soft, true))
          for (const std::string& v : axis.second)
            features.insert("option:" + axis.first + "=" + v);
      }
    }
  }
  const std::vector<std::string> list(features.begin(), features.end());
  std::vector<std::vector<bool>> at(list.size(), std::vector<bool>(places.size()));
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t p = 0; p < places.size(); ++p) at[i][p] = allowed_at(list[i], ts, places[p]);
  Summary sum;
  sum.features = list.size();
  for (size_t i = 0; i < list.size(); ++i)
    for (size_t j = i + 1; j < list.size(); ++j) {
      if (category(list[i]) == category(list[j])) continue;
      bool together = false;
      for (size_t p = 0; p < places.size() && !together; ++p) together = at[i][p] && at[j][p];
      if (!together) continue;
      ++sum.allowed;
      if (pairs_.count({list[i], list[j]}) != 0) {
        ++sum.met;
      } else if (gaps != nullptr) {
        gaps->push_back({list[i], list[j]});
      }
    }
  return sum;
}

void FeatureTable::write(const std::string& path,
                         const std::vector<std::pair<std::string, std::string>>& gaps) const {
  std::ofstream out(path);
  out << "# feature sequences\n";
  for (const auto& kv : single_) out << kv.first << " " << kv.second << "\n";
  out << "# pair sequences\n";
  for (const auto& kv : pairs_)
    out << kv.first.first << " " << kv.first.second << " " << kv.second << "\n";
  out << "# gaps: pairs allowed and never met\n";
  for (const auto& g : gaps) out << g.first << " " << g.second << "\n";
}

}  // namespace seqc
