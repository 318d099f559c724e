#pragma once
// A caller's unsat-core extractor for the tests: it reads the flat clause
// lists as the C callback receives them, checks their shape, and answers as
// the test asks: a deletion-minimal core found by a small Boolean solver, or
// one of the faulty answers the store must refuse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

// Decides a clause set by unit propagation and splitting: the problems the
// store hands over are small.
inline bool core_dpll_sat(const std::vector<std::vector<int>>& clauses, std::vector<int> value) {
  for (;;) {
    bool changed = false;
    for (const std::vector<int>& c : clauses) {
      int open = 0, unit = 0;
      bool sat = false;
      for (int l : c) {
        int v = value[static_cast<size_t>(std::abs(l))];
        if (v == 0) {
          ++open;
          unit = l;
        } else if ((v > 0) == (l > 0)) {
          sat = true;
          break;
        }
      }
      if (sat) continue;
      if (open == 0) return false;
      if (open == 1) {
        value[static_cast<size_t>(std::abs(unit))] = unit > 0 ? 1 : -1;
        changed = true;
      }
    }
    if (!changed) break;
  }
  for (size_t v = 1; v < value.size(); ++v) {
    if (value[v] != 0) continue;
    value[v] = 1;
    if (core_dpll_sat(clauses, value)) return true;
    value[v] = -1;
    return core_dpll_sat(clauses, value);
  }
  return true;
}

// What the test's extractor saw and how it answers.
struct CoreExtractorState {
  enum Answer {
    MINIMAL,
    UNCHANGED,
    FAIL,
    GROUP_ZERO,
    GROUP_TOO_BIG,
    COUNT_TOO_BIG
  } answer = MINIMAL;
  int calls = 0;
  std::vector<std::vector<int>> clauses;
  std::vector<int> groups;
};

// The clause lists as the C callback receives them, checked for their shape.
inline void core_read_problem(const int* flat, const int* groups, size_t count,
                              CoreExtractorState& s) {
  s.clauses.assign(count, {});
  s.groups.assign(groups, groups + count);
  size_t k = 0;
  for (size_t i = 0; i < count; ++i) {
    while (flat[k] != 0) s.clauses[i].push_back(flat[k++]);
    ++k;
    EXPECT_TRUE(std::is_sorted(s.clauses[i].begin(), s.clauses[i].end()));
  }
  // Groups are numbered in order of first appearance, theory lemmas last.
  int seen = 0;
  bool lemmas = false;
  for (int g : s.groups) {
    if (g == 0) {
      lemmas = true;
      continue;
    }
    EXPECT_FALSE(lemmas) << "a formula's clause after a theory lemma";
    EXPECT_LE(g, seen + 1);
    seen = std::max(seen, g);
  }
}

// Deletion-based: drops every formula group whose clauses the rest does not
// need; theory lemmas always stay.
inline std::vector<int> core_minimal_groups(const CoreExtractorState& s) {
  int vars = 0, num_groups = 0;
  for (const auto& c : s.clauses) {
    for (int l : c) vars = std::max(vars, std::abs(l));
  }
  for (int g : s.groups) num_groups = std::max(num_groups, g);
  std::vector<bool> kept(static_cast<size_t>(num_groups) + 1, true);
  auto unsat = [&]() {
    std::vector<std::vector<int>> sub;
    for (size_t i = 0; i < s.clauses.size(); ++i) {
      if (kept[static_cast<size_t>(s.groups[i])]) sub.push_back(s.clauses[i]);
    }
    return !core_dpll_sat(sub, std::vector<int>(static_cast<size_t>(vars) + 1, 0));
  };
  EXPECT_TRUE(unsat()) << "the extractor's problem is satisfiable";
  std::vector<int> out;
  for (int g = 1; g <= num_groups; ++g) {
    kept[static_cast<size_t>(g)] = false;
    if (!unsat()) {
      kept[static_cast<size_t>(g)] = true;
      out.push_back(g);
    }
  }
  return out;
}

inline int core_test_extractor(int* flat, int* groups, size_t* count, void* user) {
  auto& s = *static_cast<CoreExtractorState*>(user);
  ++s.calls;
  core_read_problem(flat, groups, *count, s);
  std::vector<int> answer;
  switch (s.answer) {
    case CoreExtractorState::MINIMAL: answer = core_minimal_groups(s); break;
    // Every clause's group handed back: a formula of several clauses is
    // named several times.
    case CoreExtractorState::UNCHANGED: return 0;
    case CoreExtractorState::FAIL: return 1;
    case CoreExtractorState::GROUP_ZERO: answer = {0}; break;
    case CoreExtractorState::GROUP_TOO_BIG:
      answer = {*std::max_element(s.groups.begin(), s.groups.end()) + 1};
      break;
    case CoreExtractorState::COUNT_TOO_BIG: *count += 1; return 0;
  }
  if (answer.size() > *count) return 1;
  std::copy(answer.begin(), answer.end(), groups);
  *count = answer.size();
  return 0;
}
