// The feature table of a run: every feature the README's solver and
// optimisation sections name that a sequence can hold (theory, mode, second
// environment, each option value, each operation, each certificate and the
// call patterns of Pareto walks and repeated checks), read off the
// sequence's text alone, and how often each pair of features met.
//
// A pair is allowed where the generator could make a sequence holding both:
// some theory of the run, with one of its option sets and one of the run's
// modes, takes both features. A pair allowed and never met is a gap: a
// corner of the call space the run did not test.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>

#include "seq_check.hpp"

namespace seqc {

namespace {

// Where a feature can occur: a theory, a mode and an option set of the
// theory (-1: any of them).
struct Place {
  size_t theory;
  std::string mode;
  int set;
};

bool starts_with(const std::string& s, const char* p) { return s.rfind(p, 0) == 0; }

std::string category(const std::string& feature) {
  const size_t eq = feature.find('=');
  return feature.substr(0, eq);
}

bool has_objectives(const Theory& t) { return t.objectives != ObjSort::kNone; }

bool walks_fronts(const Theory& t) {
  if (!has_objectives(t)) return false;
  if (!t.priorities.empty())
    return std::find(t.priorities.begin(), t.priorities.end(), "par") != t.priorities.end();
  return t.objectives == ObjSort::kInt || t.objectives == ObjSort::kReal;
}

bool in_options(const Options& o, const std::string& name, const std::string& value) {
  for (const auto& kv : o)
    if (kv.first == name && kv.second == value) return true;
  return false;
}

// Whether `feature` can occur at the place.
bool allowed_at(const std::string& feature, const std::vector<Theory>& ts, const Place& p) {
  const Theory& t = ts[p.theory];
  const bool opt = p.mode == "opt";
  if (opt && !has_objectives(t)) return false;
  const std::string cat = category(feature);
  const std::string value = feature.substr(cat.size() + (cat.size() < feature.size() ? 1 : 0));
  if (cat == "theory") return value == t.name;
  if (cat == "mode") return value == p.mode;
  if (cat == "secondary") return true;
  if (starts_with(cat, "option:")) {
    const std::string name = cat.substr(7);
    if (starts_with(name, "theory.")) {
      const bool in_set =
          p.set >= 0 && in_options(t.option_sets[static_cast<size_t>(p.set)], name, value);
      return in_set || (p.mode != "plain" && in_options(t.itp_options, name, value));
    }
    if (name == "opt.priority" && value == "par") return opt && walks_fronts(t);
    if (starts_with(name, "opt.par.")) return opt && walks_fronts(t);
    if (starts_with(name, "opt.")) return opt;
    if (name == "interpolation") return p.mode == "itp" || opt;
    if (name == "unsat_core_generation") return p.mode == "cores" || opt;
    return true;
  }
  if (cat == "op:objective" || cat == "op:soft") return opt;
  if (starts_with(cat, "walk:")) return opt && walks_fronts(t);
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
  bool checked = false, gc_since_check = false, changed = true;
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
      for (size_t k = 0; k < ts[i].option_sets.size(); ++k)
        places.push_back({i, m, static_cast<int>(k)});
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
        "walk:gc-between-checks", "walk:next-point", "walk:push-pop"})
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
