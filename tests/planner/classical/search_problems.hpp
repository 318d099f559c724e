// Classical problem families of growing size, built through the model
// factory, for the search tests and benchmarks.
//
// Every action is ground (no parameters), lasts one time unit, checks its
// conditions at its start and changes fluents at its end; initial values are
// assigned at the start of the problem and goals required at its end.
//
// - grid(n, walls): a robot walks on an n x n grid of cells from the corner
//   (0, 0) to the corner (n-1, n-1); cells in `walls` cannot be entered. The
//   shortest plan has 2 (n - 1) steps when the walls leave a monotone path.
// - logistics(locations, trucks, packages, roads): trucks drive between
//   neighbouring locations on a ring of `locations`, load and unload packages;
//   package i starts at location i mod L and must reach location (i + 1) mod L.
//   With `roads`, a drive exists between any two locations, allowed where a
//   static road fluent holds (the ring's neighbours).
// - unsolvable(n): n boolean switches that can only be turned on, each only
//   after the one before it, and a goal that asks for the last one on while
//   the first stays off.
// - roads(n): grid(n) with one move action per ordered pair of cells, usable
//   only where the static road(from, to) holds (the neighbours), and a key
//   that is never there to grab: every move between non-neighbours fails on
//   a fluent no action changes, and every teleport (which needs the key) is
//   out of reach even when deletes are ignored. With `search`, a search
//   action also sets the key in hand under a disjunctive condition that never
//   holds (key_here or holding).
#pragma once

#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "planner/foundation/environment.hpp"
#include "planner/expressions/expression_factory.hpp"
#include "planner/model/action.hpp"
#include "planner/model/fluent.hpp"
#include "planner/model/model_factory.hpp"
#include "planner/model/problem_instance.hpp"
#include "planner/model/types.hpp"
#include "planner/model/user_type.hpp"

namespace ruvex::test {

class ProblemBuilder {
 public:
  explicit ProblemBuilder(Environment& env)
      : env_(env), ef_(env.expression_factory), mf_(*env.model_factory) {}

  template <typename... Parts>
  static std::string name(const Parts&... parts) {
    std::ostringstream out;
    (out << ... << parts);
    return out.str();
  }

  std::shared_ptr<model::UserTypeImpl> user_type(const std::string& n) {
    auto t = mf_.make_user_type(n);
    user_types_.push_back(t);
    return t;
  }
  std::shared_ptr<model::InstanceImpl> instance(const std::string& n,
                                                std::shared_ptr<model::UserTypeImpl> t) {
    auto i = mf_.make_instance(n, std::move(t));
    instances_.push_back(i);
    return i;
  }
  std::shared_ptr<model::FluentImpl> fluent(const std::string& n,
                                            std::shared_ptr<model::TypeBase> type,
                                            model::ModelFactory::ParameterList params = {}) {
    auto f = mf_.make_fluent(n, std::move(type), {}, params);
    fluents_.push_back(f);
    return f;
  }
  std::shared_ptr<model::ParameterImpl> param(const std::string& n,
                                              std::shared_ptr<model::TypeBase> type) {
    return std::make_shared<model::ParameterImpl>(n, std::move(type));
  }

  Node* ref(const std::shared_ptr<model::FluentImpl>& f, std::vector<Node*> args = {}) {
    return ef_.make_fluent_reference(f, args);
  }
  Node* inst(const std::shared_ptr<model::InstanceImpl>& i) {
    return ef_.make_instance_reference(i);
  }
  Node* boolean(bool b) { return ef_.make_boolean_constant(b); }
  Node* at_start(Node* e) {
    return ef_.make_temporal_expression(ef_.make_point_interval(ef_.make_start_anchor()), e);
  }
  Node* at_end(Node* e) {
    return ef_.make_temporal_expression(ef_.make_point_interval(ef_.make_end_anchor()), e);
  }

  // A ground action of duration 1 with conditions at start and effects
  // (target, value) at end.
  void action(const std::string& n, const std::vector<Node*>& conditions,
              const std::vector<std::pair<Node*, Node*>>& effects) {
    std::vector<Node*> expressions;
    expressions.push_back(
        ef_.make_assign(ef_.make_duration_anchor(), ef_.make_integer_constant(integer(1))));
    for (Node* c : conditions) expressions.push_back(at_start(c));
    for (const auto& [target, value] : effects)
      expressions.push_back(at_end(ef_.make_assign(target, value)));
    actions_.push_back(mf_.make_action(n, {}, false, {}, expressions, {}));
  }
  void init(Node* target, Node* value) {
    expressions_.push_back(at_start(ef_.make_assign(target, value)));
  }
  void goal(Node* condition) { expressions_.push_back(at_end(condition)); }

  std::shared_ptr<model::ProblemInstanceImpl> build() {
    return mf_.make_problem_instance(actions_, fluents_, {}, instances_, user_types_, expressions_,
                                     {}, {});
  }

  Environment& env_;
  model::ExpressionFactory& ef_;
  model::ModelFactory& mf_;

 private:
  std::vector<std::shared_ptr<model::ActionImpl>> actions_;
  std::vector<std::shared_ptr<model::FluentImpl>> fluents_;
  std::vector<std::shared_ptr<model::InstanceImpl>> instances_;
  std::vector<std::shared_ptr<model::UserTypeImpl>> user_types_;
  std::vector<Node*> expressions_;
};

inline std::shared_ptr<model::ProblemInstanceImpl> grid_problem(
    Environment& env, int n, const std::set<std::pair<int, int>>& walls = {}) {
  ProblemBuilder b(env);
  auto cell = b.user_type("cell");
  std::vector<std::vector<std::shared_ptr<model::InstanceImpl>>> cells(n);
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      cells[x].push_back(b.instance(ProblemBuilder::name("c_", x, "_", y), cell));
  auto at = b.fluent("at", cell);
  const int dx[] = {1, -1, 0, 0};
  const int dy[] = {0, 0, 1, -1};
  for (int x = 0; x < n; ++x)
    for (int y = 0; y < n; ++y)
      for (int d = 0; d < 4; ++d) {
        int tx = x + dx[d], ty = y + dy[d];
        if (tx < 0 || ty < 0 || tx >= n || ty >= n || walls.count({tx, ty}) != 0) continue;
        b.action(ProblemBuilder::name("move_", x, "_", y, "_", tx, "_", ty),
                 {b.ef_.make_equals(b.ref(at), b.inst(cells[x][y]))},
                 {{b.ref(at), b.inst(cells[tx][ty])}});
      }
  b.init(b.ref(at), b.inst(cells[0][0]));
  b.goal(b.ef_.make_equals(b.ref(at), b.inst(cells[n - 1][n - 1])));
  return b.build();
}

inline std::shared_ptr<model::ProblemInstanceImpl> logistics_problem(Environment& env,
                                                                     int locations, int trucks,
                                                                     int packages,
                                                                     bool roads = false) {
  ProblemBuilder b(env);
  auto location = b.user_type("location");
  auto truck = b.user_type("truck");
  auto package = b.user_type("package");
  std::vector<std::shared_ptr<model::InstanceImpl>> ls, ts, ps;
  for (int i = 0; i < locations; ++i)
    ls.push_back(b.instance(ProblemBuilder::name("l", i), location));
  for (int i = 0; i < trucks; ++i) ts.push_back(b.instance(ProblemBuilder::name("t", i), truck));
  for (int i = 0; i < packages; ++i)
    ps.push_back(b.instance(ProblemBuilder::name("p", i), package));
  auto truck_at = b.fluent("truck_at", location, {b.param("t", truck)});
  auto package_at = b.fluent("package_at", location, {b.param("p", package)});
  auto in = b.fluent("in", b.mf_.make_boolean_type(), {b.param("p", package), b.param("t", truck)});

  // With `roads`, a truck may drive between any two locations where the
  // static road(from, to) holds, which it does on the ring only.
  std::shared_ptr<model::FluentImpl> road;
  if (roads) {
    road = b.fluent("road", b.mf_.make_boolean_type(),
                    {b.param("from", location), b.param("to", location)});
    for (int from = 0; from < locations; ++from)
      for (int to = 0; to < locations; ++to) {
        const int d = (to - from + locations) % locations;
        b.init(b.ref(road, {b.inst(ls[from]), b.inst(ls[to])}),
               b.boolean(d == 1 || d == locations - 1));
      }
  }
  for (int t = 0; t < trucks; ++t) {
    Node* tr = b.inst(ts[t]);
    for (int from = 0; from < locations && roads; ++from)
      for (int to = 0; to < locations; ++to) {
        if (to == from) continue;
        b.action(ProblemBuilder::name("drive_t", t, "_l", from, "_l", to),
                 {b.ef_.make_equals(b.ref(truck_at, {tr}), b.inst(ls[from])),
                  b.ref(road, {b.inst(ls[from]), b.inst(ls[to])})},
                 {{b.ref(truck_at, {tr}), b.inst(ls[to])}});
      }
    for (int from = 0; from < locations && !roads; ++from)
      for (int step : {1, -1}) {
        int to = (from + step + locations) % locations;
        if (to == from || (step == -1 && locations == 2)) continue;
        b.action(ProblemBuilder::name("drive_t", t, "_l", from, "_l", to),
                 {b.ef_.make_equals(b.ref(truck_at, {tr}), b.inst(ls[from]))},
                 {{b.ref(truck_at, {tr}), b.inst(ls[to])}});
      }
    for (int p = 0; p < packages; ++p) {
      Node* pk = b.inst(ps[p]);
      for (int l = 0; l < locations; ++l) {
        Node* here = b.inst(ls[l]);
        std::vector<Node*> load_conditions = {b.ef_.make_equals(b.ref(truck_at, {tr}), here),
                                              b.ef_.make_equals(b.ref(package_at, {pk}), here)};
        for (int other = 0; other < trucks; ++other)
          load_conditions.push_back(b.ef_.make_not(b.ref(in, {pk, b.inst(ts[other])})));
        b.action(ProblemBuilder::name("load_p", p, "_t", t, "_l", l), load_conditions,
                 {{b.ref(in, {pk, tr}), b.boolean(true)}});
        b.action(ProblemBuilder::name("unload_p", p, "_t", t, "_l", l),
                 {b.ef_.make_equals(b.ref(truck_at, {tr}), here), b.ref(in, {pk, tr})},
                 {{b.ref(in, {pk, tr}), b.boolean(false)}, {b.ref(package_at, {pk}), here}});
      }
    }
  }
  // A loaded package keeps its last location until it is unloaded; it can be
  // loaded only when no truck holds it.
  for (int t = 0; t < trucks; ++t) b.init(b.ref(truck_at, {b.inst(ts[t])}), b.inst(ls[0]));
  for (int p = 0; p < packages; ++p) {
    b.init(b.ref(package_at, {b.inst(ps[p])}), b.inst(ls[p % locations]));
    for (int t = 0; t < trucks; ++t)
      b.init(b.ref(in, {b.inst(ps[p]), b.inst(ts[t])}), b.boolean(false));
    b.goal(b.ef_.make_equals(b.ref(package_at, {b.inst(ps[p])}), b.inst(ls[(p + 1) % locations])));
  }
  return b.build();
}

inline std::shared_ptr<model::ProblemInstanceImpl> unsolvable_problem(Environment& env, int n) {
  ProblemBuilder b(env);
  std::vector<std::shared_ptr<model::FluentImpl>> on;
  for (int i = 0; i < n; ++i)
    on.push_back(b.fluent(ProblemBuilder::name("on", i), b.mf_.make_boolean_type()));
  for (int i = 0; i < n; ++i) {
    std::vector<Node*> conditions = {b.ef_.make_not(b.ref(on[i]))};
    if (i > 0) conditions.push_back(b.ref(on[i - 1]));
    b.action(ProblemBuilder::name("switch", i), conditions, {{b.ref(on[i]), b.boolean(true)}});
    b.init(b.ref(on[i]), b.boolean(false));
  }
  b.goal(b.ef_.make_and(b.ef_.make_not(b.ref(on[0])), b.ref(on[n - 1])));
  return b.build();
}

inline std::shared_ptr<model::ProblemInstanceImpl> roads_problem(Environment& env, int n,
                                                                 bool search = false) {
  ProblemBuilder b(env);
  auto cell = b.user_type("cell");
  std::vector<std::shared_ptr<model::InstanceImpl>> cells;
  for (int i = 0; i < n * n; ++i)
    cells.push_back(b.instance(ProblemBuilder::name("c", i / n, "_", i % n), cell));
  auto boolean = b.mf_.make_boolean_type();
  auto at = b.fluent("at", cell);
  auto road = b.fluent("road", boolean, {b.param("from", cell), b.param("to", cell)});
  auto key_here = b.fluent("key_here", boolean);
  auto holding = b.fluent("holding", boolean);
  auto neighbours = [n](int i, int j) {
    int dx = i / n - j / n, dy = i % n - j % n;
    return dx * dx + dy * dy == 1;
  };
  for (int i = 0; i < n * n; ++i)
    for (int j = 0; j < n * n; ++j) {
      if (i == j) continue;
      Node* from = b.inst(cells[i]);
      Node* to = b.inst(cells[j]);
      b.action(ProblemBuilder::name("move_", i, "_", j),
               {b.ef_.make_equals(b.ref(at), from), b.ref(road, {from, to})}, {{b.ref(at), to}});
      b.init(b.ref(road, {from, to}), b.boolean(neighbours(i, j)));
    }
  b.action("grab", {b.ef_.make_equals(b.ref(at), b.inst(cells[0])), b.ref(key_here)},
           {{b.ref(holding), b.boolean(true)}});
  if (search)
    b.action("search", {b.ef_.make_or(b.ref(key_here), b.ref(holding))},
             {{b.ref(holding), b.boolean(true)}});
  for (int i = 0; i < n * n; ++i)
    b.action(ProblemBuilder::name("teleport_", i), {b.ref(holding)},
             {{b.ref(at), b.inst(cells[i])}});
  b.init(b.ref(at), b.inst(cells[0]));
  b.init(b.ref(key_here), b.boolean(false));
  b.init(b.ref(holding), b.boolean(false));
  b.goal(b.ef_.make_equals(b.ref(at), b.inst(cells[n * n - 1])));
  return b.build();
}

}  // namespace ruvex::test
