// STRIPS families written in ANML as the IPC writes them untyped (type
// predicates as static fluents): gripper (2n + 2 balls), logistics (n cities
// of a place and an airport, n trucks, n / 2 + 1 airplanes, 2n packages) and
// blocks (n blocks, one tower reversed). Shared by the set-up benchmark and
// the instruction-count driver, which is also built against older trees.
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace strips_families {

// Built through a stream: concatenating a literal with to_string trips a
// false -Wrestrict of g++ 12 at -O3.
inline std::string named(const char* prefix, long i) {
  std::ostringstream out;
  out << prefix << i;
  return out.str();
}

// A STRIPS domain written in ANML: every object of one type `obj` (as in an
// untyped domain), Boolean fluents with every initial value given, actions
// of duration 1 that check at their start and change the world at their end.
struct Strips {
  std::ostringstream out;
  std::vector<std::string> objects;
  struct Fluent {
    std::string name;
    int arity;
  };
  std::vector<Fluent> fluents;
  std::vector<std::string> initial;  // the true atoms, as written

  void object(const std::string& name) { objects.push_back(name); }
  void fluent(const std::string& name, int arity) { fluents.push_back({name, arity}); }
  // One action per line: "name(parameters) | condition | effects", the
  // parts written in ANML.
  void actions(const char* table) {
    std::istringstream lines(table);
    for (std::string line; std::getline(lines, line);) {
      const auto bar = line.find('|');
      if (bar == std::string::npos) continue;
      const auto second = line.find('|', bar + 1);
      out << "action " << line.substr(0, bar) << " {\n  duration := 1;\n  [start] { "
          << line.substr(bar + 1, second - bar - 1) << " };\n  [end] { "
          << line.substr(second + 1) << " };\n};\n";
    }
  }
  std::string text(const std::string& goal) const {
    std::ostringstream all;
    all << "type obj;\ninstance obj ";
    for (std::size_t i = 0; i < objects.size(); ++i) all << (i ? ", " : "") << objects[i];
    all << ";\n";
    for (const Fluent& f : fluents) {
      all << "fluent boolean " << f.name;
      if (f.arity > 0) {
        all << "(";
        for (int k = 0; k < f.arity; ++k) all << (k ? ", " : "") << "obj x" << k;
        all << ")";
      }
      all << ";\n";
    }
    all << out.str() << "[start] {\n";
    std::vector<std::string> atoms;
    for (const Fluent& f : fluents) {
      std::vector<std::size_t> at(static_cast<std::size_t>(f.arity), 0);
      for (bool more = true; more;) {
        std::string atom = f.name;
        for (int k = 0; k < f.arity; ++k) atom += (k ? ", " : "(") + objects[at[k]];
        if (f.arity > 0) atom += ")";
        bool holds = false;
        for (const auto& a : initial) holds = holds || a == atom;
        all << "  " << atom << " := " << (holds ? "true" : "false") << ";\n";
        more = false;
        for (std::size_t k = 0; k < at.size() && !more; ++k) {
          if (++at[k] < objects.size()) more = true;
          else at[k] = 0;
        }
      }
    }
    all << "};\n[end] { " << goal << " };\n";
    return all.str();
  }
};

inline std::string gripper(int n) {
  const int balls = 2 * n + 2;
  Strips t;
  for (const char* o : {"rooma", "roomb", "left", "right"}) t.object(o);
  for (int i = 1; i <= balls; ++i) t.object(named("ball", i));
  for (const char* f : {"room", "ball", "gripper", "at_robby", "free"}) t.fluent(f, 1);
  t.fluent("at_ball", 2);
  t.fluent("carry", 2);
  t.actions(R"(
move(obj from, obj to) | room(from); room(to); at_robby(from); | at_robby(to) := true; at_robby(from) := false;
pick(obj b, obj r, obj g) | ball(b); room(r); gripper(g); at_ball(b, r); at_robby(r); free(g); | carry(b, g) := true; at_ball(b, r) := false; free(g) := false;
drop(obj b, obj r, obj g) | ball(b); room(r); gripper(g); carry(b, g); at_robby(r); | at_ball(b, r) := true; free(g) := true; carry(b, g) := false;
)");
  t.initial = {"room(rooma)", "room(roomb)", "gripper(left)", "gripper(right)",
               "at_robby(rooma)", "free(left)", "free(right)"};
  std::string goal;
  for (int i = 1; i <= balls; ++i) {
    const std::string b = named("ball", i);
    t.initial.push_back("ball(" + b + ")");
    t.initial.push_back("at_ball(" + b + ", rooma)");
    goal += "at_ball(" + b + ", roomb); ";
  }
  return t.text(goal);
}

// City i has an airport ai and a place pi; truck ti starts at pi; package k
// starts at p(k mod n) and goes to p((k + 1) mod n).
inline std::string logistics(int n) {
  Strips t;
  for (int i = 0; i < n; ++i)
    for (const char* o : {"c", "a", "p", "t"}) t.object(named(o, i));
  const int planes = n / 2 + 1;
  for (int i = 0; i < planes; ++i) t.object(named("plane", i));
  for (int k = 0; k < 2 * n; ++k) t.object(named("pkg", k));
  for (const char* f : {"package", "truck", "airplane", "location", "airport", "city"})
    t.fluent(f, 1);
  t.fluent("at", 2);
  t.fluent("inside", 2);
  t.fluent("in_city", 2);
  t.actions(R"(
load_truck(obj o, obj v, obj l) | package(o); truck(v); location(l); at(v, l); at(o, l); | at(o, l) := false; inside(o, v) := true;
load_airplane(obj o, obj v, obj l) | package(o); airplane(v); location(l); at(o, l); at(v, l); | at(o, l) := false; inside(o, v) := true;
unload_truck(obj o, obj v, obj l) | package(o); truck(v); location(l); at(v, l); inside(o, v); | inside(o, v) := false; at(o, l) := true;
unload_airplane(obj o, obj v, obj l) | package(o); airplane(v); location(l); inside(o, v); at(v, l); | inside(o, v) := false; at(o, l) := true;
drive_truck(obj v, obj from, obj to, obj c) | truck(v); location(from); location(to); city(c); at(v, from); in_city(from, c); in_city(to, c); | at(v, from) := false; at(v, to) := true;
fly_airplane(obj v, obj from, obj to) | airplane(v); airport(from); airport(to); at(v, from); | at(v, from) := false; at(v, to) := true;
)");
  std::string goal;
  for (int i = 0; i < n; ++i) {
    const std::string c = named("c", i), a = named("a", i),
                      p = named("p", i), v = named("t", i);
    for (const std::string& x :
         {"city(" + c + ")", "airport(" + a + ")", "location(" + a + ")", "location(" + p + ")",
          "in_city(" + a + ", " + c + ")", "in_city(" + p + ", " + c + ")", "truck(" + v + ")",
          "at(" + v + ", " + p + ")"})
      t.initial.push_back(x);
  }
  for (int i = 0; i < planes; ++i) {
    const std::string v = named("plane", i);
    t.initial.push_back("airplane(" + v + ")");
    t.initial.push_back("at(" + v + named(", a", i % n) + ")");
  }
  for (int k = 0; k < 2 * n; ++k) {
    const std::string o = named("pkg", k);
    t.initial.push_back("package(" + o + ")");
    t.initial.push_back("at(" + o + named(", p", k % n) + ")");
    goal += "at(" + o + named(", p", (k + 1) % n) + "); ";
  }
  return t.text(goal);
}

// n blocks from one tower to the reversed tower.
inline std::string blocks(int n) {
  Strips t;
  for (int i = 0; i < n; ++i) t.object(named("b", i));
  for (const char* f : {"ontable", "clear", "holding"}) t.fluent(f, 1);
  t.fluent("handempty", 0);
  t.fluent("on", 2);
  t.actions(R"(
pick_up(obj x) | clear(x); ontable(x); handempty; | ontable(x) := false; clear(x) := false; handempty := false; holding(x) := true;
put_down(obj x) | holding(x); | holding(x) := false; clear(x) := true; handempty := true; ontable(x) := true;
stack(obj x, obj y) | holding(x); clear(y); | holding(x) := false; clear(y) := false; clear(x) := true; handempty := true; on(x, y) := true;
unstack(obj x, obj y) | on(x, y); clear(x); handempty; | holding(x) := true; clear(y) := true; clear(x) := false; handempty := false; on(x, y) := false;
)");
  t.initial = {"handempty", "ontable(b0)", named("clear(b", n - 1) + ")"};
  for (int i = 1; i < n; ++i)
    t.initial.push_back(named("on(b", i) + named(", b", i - 1) + ")");
  std::string goal = named("ontable(b", n - 1) + "); ";
  for (int i = 0; i + 1 < n; ++i)
    goal += named("on(b", i) + named(", b", i + 1) + "); ";
  return t.text(goal);
}

}  // namespace strips_families
