#pragma once
// The AIG word clausifier: circuits are built as nodes of the clausifier's
// own and-inverter graph, and turned into clauses only when an atom is
// handed over with a clause sink.
//
// SAT literals belong to graph nodes, not to terms: the labels table maps a
// node to its literal, and a conversion skips labelled nodes, so a circuit
// shared by many atoms is encoded once. Backtrack points govern the labels:
// a pop forgets the labels made since the push (the next conversion that
// reaches those nodes encodes them again), while the graph and the term
// cache stay. The conversion is Tseitin's (mode 1) or cut-based synthesis
// (mode 2); folding of constants is the graph manager's.
#include "solver/bv/aig_cnf.hpp"
#include "solver/terms/aig_manager.hpp"
#include "solver/bv/word_circuits.hpp"

namespace zelk {
namespace bv {

class AigWordClausifier final : public WordCircuits<AigWordClausifier, AigManager::Edge> {
  using Edge = AigManager::Edge;
  using Base = WordCircuits<AigWordClausifier, Edge>;
  friend Base;

 public:
  AigWordClausifier(TermManager* tm, Configuration::Theory::Bv* settings, bool word_ite);

  bool get_bits(const Term_* t, BvLitList& out) override;
  BvLit bit_blast(const Term_* t, ClauseSink* sink) override;
  void set_bits(const Term_* t, ClauseSink* sink, const BvLitList& bits) override;
  void retract_upto(const Term_* t) override;
  bool bit_blast_theory_eq(BvLit lit, const Term_* a, const Term_* b, ClauseSink* sink) override;
  void notify_interface_term(const Term_* t, ClauseSink* sink) override;
  void push_backtrack_point() override { levels_.emplace_back(); }
  void pop_backtrack_point() override;
  bool make_bits(const Term_* t, BvLitList& out, ClauseSink* sink) override;

  AigManager& get_aig_manager() { return aig_; }
  // The term's graph without any clause; its cached list.
  const std::vector<Edge>& bit_blast_term(const Term_* t) { return walk(t); }
  bool uses_logic_synthesis() const { return logic_synthesis_; }
  // The value of each bit of a cached term, computed through its circuit
  // from the values of the labelled nodes it reaches (`label_value` of a
  // label; an input without a label reads false). False when the term has
  // no circuit.
  template <class LabelValue>
  bool evaluate(const Term_* t, LabelValue label_value, std::vector<bool>& out);

 private:
  Edge ff() const { return aig_.aig_false(); }
  Edge tt() const { return aig_.aig_true(); }
  static Edge lnot(Edge a) { return AigManager::aig_not(a); }
  Edge land(Edge a, Edge b) { return aig_.aig_and(a, b); }
  Edge lor(Edge a, Edge b) { return lnot(aig_.aig_and(lnot(a), lnot(b))); }
  Edge lxor(Edge a, Edge b) { return lnot(aig_.aig_iff(a, b)); }
  Edge liff(Edge a, Edge b) { return aig_.aig_iff(a, b); }
  Edge lite(Edge c, Edge t, Edge e) { return aig_.aig_ite(c, t, e); }
  Edge ule(const List& a, const List& b) { return compare(a, b, tt()); }
  Edge ult(const List& a, const List& b) { return compare(a, b, ff()); }
  Edge equal(const List& a, const List& b);
  Edge fresh() { return aig_.aig_var(next_input_++); }
  // A retracted leaf encoded again keeps its inputs: labels of the older
  // level still name them, and the clauses over those labels still hold.
  Edge leaf_bit(const Term_* t, size_t i);
  void full_adder(Edge& sum, Edge& carry, Edge a, Edge b, Edge c);
  void compare_hook(const Term_* t, int tag);
  void word_ite(const Term_* t);
  [[noreturn]] void fail(const Term_* t);
  // Shared bits label fresh inputs, so a conversion uses the shared literal
  // and a pop forgets it with the other labels of its level.
  static constexpr bool kReportsRoundingVariables = true;
  static constexpr bool kDirect = false;
  // A list shown by its nodes' ids, the complement bits left out.
  struct ListIds {
    const std::vector<Edge>& list;
  };
  friend std::ostream& operator<<(std::ostream& out, const ListIds& t) {
    out << '[';
    for (size_t i = t.list.size(); i-- > 0;) {
      if (t.list[i] == 0) {
        out << " <NULL>";
      } else {
        out << ' ' << AigManager::node(t.list[i])->id;
      }
      out << ',';
    }
    return out << " ]";
  }
  static ListIds list_text(const std::vector<Edge>& l) { return ListIds{l}; }
  void bind_shared_bits(List& r, const BvLitList& bits);

  // The unsigned comparison recurrence from the least significant bit,
  // starting at `w` (false: less than, true: at most).
  Edge compare(const List& a, const List& b, Edge w);
  AigClauseSink make_sink(ClauseSink* sink);
  BvLit convert(Edge e, AigClauseSink& sink);

  AigManager aig_;
  bool logic_synthesis_;
  int next_input_ = 2;
  LabelTable labels_;
  std::vector<std::vector<uint64_t>> levels_;
  hsh::HashMap<const Term_*, std::vector<Edge>> leaf_inputs_;
};

template <class LabelValue>
bool AigWordClausifier::evaluate(const Term_* t, LabelValue label_value, std::vector<bool>& out) {
  const List* l = lookup(t);
  if (l == nullptr) return false;
  hsh::HashMap<uint64_t, bool> memo;
  std::vector<uint64_t> stack;
  const uint64_t constant = AigClauseSink::node_word(tt());
  out.assign(l->size(), false);
  for (size_t i = 0; i < l->size(); ++i) {
    stack.push_back(AigClauseSink::node_word((*l)[i]));
    while (!stack.empty()) {
      const uint64_t n = stack.back();
      if (memo.find(n) != memo.end()) {
        stack.pop_back();
        continue;
      }
      auto lab = labels_.find(n);
      if (n == constant) {
        memo[n] = true;
      } else if (lab != labels_.end()) {
        memo[n] = label_value(lab->second);
      } else if (!AigManager::is_gate(AigManager::node(n))) {
        memo[n] = false;
      } else {
        const Aig_* g = AigManager::node(n);
        const uint64_t a = AigClauseSink::node_word(g->first);
        const uint64_t b = AigClauseSink::node_word(g->second);
        auto ia = memo.find(a);
        auto ib = memo.find(b);
        if (ia == memo.end() || ib == memo.end()) {
          if (ia == memo.end()) stack.push_back(a);
          if (ib == memo.end()) stack.push_back(b);
          continue;
        }
        memo[n] = (ia->second != AigManager::is_negated(g->first)) &&
                  (ib->second != AigManager::is_negated(g->second));
      }
      stack.pop_back();
    }
    out[i] = memo[AigClauseSink::node_word((*l)[i])] != AigManager::is_negated((*l)[i]);
  }
  return true;
}

}  // namespace bv
}  // namespace zelk
