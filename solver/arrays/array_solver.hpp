#pragma once
// The weak-equivalence array engine.
//
// This engine keeps no congruence classes of its own: the equality solver's
// congruence-closure engine holds every array, read, write and index term,
// and this engine only reads its classes. It registers the array terms of the
// atoms it is told in counted tables (a term stays while any told atom
// contains it), and at a complete check that follows an abstract model it
// instantiates array axioms that the current classes violate, queueing them
// as lemmas for the SAT engine, one kind per check in the priority: write
// lemmas (a write reads back its element), constant-array lemmas, read-over-
// write lemmas (a path search along write chains in mode 0, a one-step
// instantiation for every write and read on its class in mode 2), and
// extensionality lemmas for different arrays that are weakly equivalent
// (joined by equalities and write-to-base links). It never reports a
// conflict: the SAT engine finds it through the lemmas.
//
// Order: wherever a table's order reaches a lemma, its keys are taken in
// ascending term id, so the lemma sequence repeats from run to run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "solver/base/configuration.hpp"
#include "solver/base/counted_multiset.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/terms/term.hpp"
#include "solver/terms/theory_lit.hpp"
#include "solver/terms/theory_solver.hpp"

namespace zelk {

class Logger;
class PolarityChecker;
class TermManager;
class TerminationTest;

namespace euf {
class Solver;
}
namespace itp {
class AtomClassifier;
}
namespace proof {
class Proof;
}

namespace arr {

class ModelBuilder;
class ModelComputer;
class RootFacts;

// Switches the term manager's construction-time simplifier off for a scope,
// restoring the earlier setting on every way out.
class NoSimplification {
 public:
  explicit NoSimplification(TermManager* mgr);
  ~NoSimplification();
  NoSimplification(const NoSimplification&) = delete;
  NoSimplification& operator=(const NoSimplification&) = delete;

 private:
  TermManager* mgr_;
  bool saved_;
};

// read(a, i), or v itself when a is the constant array const(v). Built with
// the construction-time simplifier off, so that read(write(b, i, e), i)
// stays a read.
const Term_* make_read(TermManager* mgr, const Term_* a, const Term_* i);

// Drops the literals that are false whatever the assignment (the atom
// `false`, or `true` negated): the SAT engine would take such an atom for a
// fresh variable and the clause would lose its meaning.
void drop_false_literals(const TermManager* mgr, std::vector<TheoryLit>& lits);

// The atom saying a and b have one value: their equality, or for Boolean
// terms (which have no equality; arrays over truth values need it) their
// equivalence, folded to a side or its negation when the other is a truth
// constant.
const Term_* make_same(TermManager* mgr, const Term_* a, const Term_* b);

// Whether a literal of the clause is a Boolean formula (a negation, an
// equivalence, a conjunction or a disjunction, which `make_same` gives over
// Boolean terms) rather than an atom.
bool has_formula_literals(const TermManager* mgr, const std::vector<TheoryLit>& clause);

// An atom inside a literal's formula (the formula itself when it is one).
const Term_* formula_atom(const TermManager* mgr, const Term_* f);

// Appends to `out` the clauses over atoms that together say what `clause`
// says; none when it holds whatever the assignment.
void split_formula_literals(const TermManager* mgr, std::vector<TheoryLit> clause,
                            std::vector<std::vector<TheoryLit>>& out);

// Arrays joined by equalities and writes differ at most at the indices of
// those writes, so two constant arrays so joined hold one value unless the
// writes name every index of the index sort: always over integer or real
// indices, also when the arrays in between are free (a write on a free array
// equal to const(0), another write on it equal to const(1)), and over a
// finite index sort when fewer distinct index terms lie between them than
// the sort has values. Searches from each constant array of `consts` (in the
// order given) along the classes of `classes` and along writes (a write to
// its base; an array to the writes `writes_over` lists on it), over the
// fewest writes first. For the first constant array reached whose value is
// in another class it fills `clause`: the equalities of the path imply the
// equality of the two values. When the path's index terms are as many as
// the values of a finite index sort, they may name every index, and the
// arrays then agree nowhere by default: `instances` gets instead the writes
// of the arrays so joined, each with every value of the index sort that
// `instantiated` does not report as done, so that the engine adds their
// read-over-write instances (c = i or read(b, c) = read(write(b, i, e), c))
// and the joined arrays are read at every index. False when there is nothing
// to add.
struct JoinedConsts {
  std::vector<TheoryLit> clause;
  std::vector<std::pair<const Term_*, const Term_*>> instances;  // (write, index value)
};
bool joined_const_lemmas(TermManager* mgr, euf::Solver& classes,
                         const std::vector<const Term_*>& consts,
                         const std::function<void(const Term_*, std::vector<const Term_*>&)>& writes_over,
                         const std::function<bool(const Term_*, const Term_*)>& instantiated,
                         JoinedConsts& out);

// Whether the writes of the chain from t down to its constant array, with
// those of the chain from u down to its own, may name every index of their
// finite index sort, so that t and u can be equal over constant arrays of
// different values.
bool chains_may_cover(TermManager* mgr, const Term_* t, const Term_* u);

// Ascending term ids of the distinct keys of a table of terms.
template <class Table, class Key>
void sorted_keys(const Table& table, Key key, std::vector<const Term_*>& out) {
  out.clear();
  for (const auto& e : table) out.push_back(key(e));
  std::sort(out.begin(), out.end(),
            [](const Term_* x, const Term_* y) { return x->get_id() < y->get_id(); });
}

class Solver {
 public:
  using TermSet = hsh::HashSet<const Term_*>;
  using TermMultiset = CountedMultiset<const Term_*>;
  using Stats = TheorySolver::Stats;

  struct Lemma {
    std::vector<TheoryLit> lits;
    proof::Proof* proof = nullptr;  // one counted reference, or null
    const Term_* term = nullptr;    // names the lemma for retraction
  };
  // An unordered pair of arrays, lower id first.
  struct ExtLemma {
    const Term_* first = nullptr;
    const Term_* second = nullptr;
    bool operator==(const ExtLemma& o) const { return first == o.first && second == o.second; }
  };
  struct ExtLemmaHash {
    std::uint64_t operator()(const ExtLemma& p) const {
      return ((p.first != nullptr ? p.first->get_id() : 0) << 32) +
             (p.second != nullptr ? p.second->get_id() : 0);
    }
  };
  // How the read search reached a class: from `from`'s class along `write`,
  // down to the write's base or up from a base to the write.
  struct WriteEdge {
    const Term_* from = nullptr;
    const Term_* write = nullptr;
    bool down = false;
  };

  Solver(Configuration::Theory::Arr* config, TermManager* mgr, euf::Solver* euf);
  ~Solver();
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;

  // ---- Setters -----------------------------------------------------------
  void set_logger(Logger* l);
  void set_termination_test(const TerminationTest* t) { termination_test_ = t; }
  void set_polarity_checker(const PolarityChecker* p) { polarity_checker_ = p; }
  void set_model_computer(ModelComputer* mc) { model_computer_ = mc; }
  void set_root_facts(RootFacts* facts) { root_facts_ = facts; }
  void set_classifier(itp::AtomClassifier* c) { classifier_ = c; }
  void set_only_local_lemmas(bool on) { only_local_lemmas_ = on; }
  void set_ready(bool on) { ready_ = on; }

  // ---- Terms ---------------------------------------------------------------
  bool tell_atom(const Term_* atom);
  bool retract_atom(const Term_* atom);
  bool do_tell_term(const Term_* t);
  // `last`: the term's last registration goes (its argument entries with it).
  bool do_remove_term(const Term_* t, bool last = true);

  // ---- Theory-solver side --------------------------------------------------
  bool check(bool approximate);
  bool has_lemmas() const { return !lemmas_.empty(); }
  TheorySolver::LemmaDesc get_lemma(std::vector<TheoryLit>& out);
  proof::Proof* get_last_lemma_proof();
  void retract_lemma(const void* tag);
  void build_abstract_model();
  void build_model();
  const Term_* get_model_value(const Term_* t);
  bool equal_in_model(const Term_* a, const Term_* b) const;
  Stats get_stats() const;
  void debug_dump() const;

  // ---- Lemma generators (each true when it queued a lemma) ----------------
  bool generate_write_lemmas();
  bool generate_const_lemmas();
  bool generate_row_lemmas();
  bool generate_row_lemmas_frugal();
  bool generate_ext_lemmas();

  // Whether t1 and a term EUF-equal to t2 can share one interpolation
  // group; `o2` (when given) receives that term. Always true, with the
  // terms unchanged, unless lemmas are restricted to local ones.
  bool are_local_compatible(const Term_* t1, const Term_* t2, const Term_** o2);
  // The same, also trying the terms EUF-equal to t1; `o1` and `o2` receive
  // the pair chosen.
  bool are_local_compatible(const Term_* t1, const Term_* t2, const Term_** o1, const Term_** o2);

  // Searches the paths of one read; false when it queued a lemma.
  bool check_propagate_read(const Term_* r);

  // The weak-equivalence relation over the current classes.
  void compute_bowtie_relation();
  const Term_* bowtie_representative(const Term_* t) const;

  // ---- Introspection for tests --------------------------------------------
  const TermMultiset& array_terms() const { return array_terms_; }
  const TermMultiset& write_terms() const { return write_terms_; }
  const TermMultiset& const_arrays() const { return const_arrays_; }
  const TermSet& read_terms() const { return read_terms_; }
  std::size_t reads_of_size() const { return reads_of_.size(); }
  std::size_t writes_on_size() const { return writes_on_.size(); }
  std::size_t array_args_size() const { return array_args_.size(); }
  const Term_* const_base(const Term_* t) const;
  const std::deque<Lemma>& pending() const { return lemmas_; }
  // The witness index constant of a pair of arrays.
  const Term_* ext_index(const ExtLemma& p);

 private:
  using ArgMap = hsh::HashMap<const Term_*, std::size_t>;

  bool proofs() const;
  // Whether an index equality may be left out of a lemma: the other
  // theories refute it at decision level 0 (never while proofs are kept).
  bool false_at_root(const Term_* eq) const;
  bool is_array(const Term_* t) const;
  bool is_read(const Term_* t) const;
  bool is_write(const Term_* t) const;
  bool is_const(const Term_* t) const;
  void poll() const;
  bool walk_children(const Term_* t) const;
  bool tell_walk(const Term_* root);
  void retract_walk(const Term_* root);
  const Term_* rep(const Term_* t) const;
  void class_members(const Term_* t, std::vector<const Term_*>& out) const;
  void reads_on(const Term_* a, std::vector<const Term_*>& out) const;

  // The array argument `k` of `app` (a declared function's application, or
  // a read whose index is an array) joins, or leaves, `array_args`.
  void tell_array_argument(const Term_* app, std::size_t k);
  void remove_array_argument(const Term_* app, std::size_t k, bool last);
  bool add_read(const Term_* a, const Term_* r);
  bool add_write(const Term_* a, const Term_* w);
  bool remove_read(const Term_* a, const Term_* r);
  bool remove_write(const Term_* a, const Term_* w);
  static bool remove_inst(TermMultiset& s, const Term_* x);
  static void list_by_id(hsh::HashMap<const Term_*, std::vector<const Term_*>>& lists,
                         const Term_* a, const Term_* t);
  static void unlist_by_id(hsh::HashMap<const Term_*, std::vector<const Term_*>>& lists,
                           const Term_* a, const Term_* t);
  static const std::vector<const Term_*>* listed(
      const hsh::HashMap<const Term_*, std::vector<const Term_*>>& lists, const Term_* a);

  Lemma write_lemma(const Term_* w, const Term_* i);
  Lemma const_lemma(const Term_* e1, const Term_* e2);
  Lemma ext_lemma(const ExtLemma& p);
  bool generate_joined_const_lemma();
  bool row_instantiated(const Term_* w, const Term_* c);
  Lemma row_lemma(const Term_* w, const Term_* j);
  void push_lemma(Lemma&& l) {
    drop_false_literals(mgr_, l.lits);
    if (has_formula_literals(mgr_, l.lits)) {
      push_split_lemma(std::move(l));
      return;
    }
    lemmas_.push_back(std::move(l));
  }
  // A lemma over truth values, as the clauses over atoms it stands for.
  void push_split_lemma(Lemma&& l);

  // The breadth-first search of one read along write edges whose index is
  // not in the read index's class. With `record` it only tells the model
  // builder every class it reaches; otherwise it queues the first path lemma
  // it finds and answers false.
  bool search_read(const Term_* r, bool record);
  void record_reads_of(const Term_* r);
  // One class as the read search sees it: its members' reads and constant
  // arrays (the conflict candidates) and its write edges, in the order the
  // members sorted by id give them, with every representative looked up.
  // Made on the first visit of a round of read searches and reused by the
  // other reads of the round, while the congruence classes hold still.
  struct ReadNodeCheck {
    const Term_* term;   // the read, or the constant array
    const Term_* index;  // the read's index class; null for a constant array
    const Term_* value;  // the read's class, or the constant element's
  };
  struct ReadNodeEdge {
    const Term_* to;     // the class the edge leads to
    const Term_* index;  // the write index's class
    WriteEdge edge;
    std::size_t to_node;  // read_node(to), once an edge was followed
  };
  struct ReadNode {
    const Term_* term;
    std::vector<ReadNodeCheck> checks;
    std::vector<ReadNodeEdge> edges;
    // The search that reached the node last and the edge it came along.
    std::uint64_t reached;
    WriteEdge via;
  };
  std::size_t read_node(const Term_* x);
  bool search_read_in_round(const Term_* r);
  bool add_row_lemma(const Term_* x, const Term_* s, const Term_* r);
  bool frugal_step(const Term_* w, const Term_* x, TermSet& done);
  // Whether two terms share an interpolation group (false without groups).
  bool compatible(const Term_* a, const Term_* b) const;
  // Whether a lemma over a and b is allowed: always, unless lemmas are
  // restricted to local ones.
  bool local_pair(const Term_* a, const Term_* b) const;
  // The first member of c's class other than c that shares a group with
  // w, or null.
  const Term_* local_member(const Term_* w, const Term_* c);
  void get_congruence_reason(const Term_* s, const Term_* t, std::vector<const Term_*>& out);

  bool ext_pass(hsh::HashSet<ExtLemma, ExtLemmaHash>& seen, bool wide);
  bool find_witness(const Term_* r1, const Term_* r2);
  bool separated_by_ignored_atoms(const Term_* x, const Term_* y);
  bool have_different_elem(const std::vector<const Term_*>& r1, const std::vector<const Term_*>& r2,
                           const Term_* w);
  bool have_different_elem_untraced(const std::vector<const Term_*>& r1,
                                    const std::vector<const Term_*>& r2, const Term_* w);
  bool occurs_in_class(const Term_* w, const Term_* t);
  bool check_ext_arg_condition(const Term_* r1, const Term_* r2);
  bool can_ignore_ext_lemma(const Term_* r1, const Term_* r2);

  Logger& log(int level);

  Configuration::Theory::Arr* config_;
  TermManager* mgr_;
  euf::Solver* euf_;
  Logger* logger_;
  bool owns_logger_ = true;
  const TerminationTest* termination_test_ = nullptr;
  ModelComputer* model_computer_ = nullptr;
  RootFacts* root_facts_ = nullptr;
  ModelBuilder* model_builder_ = nullptr;
  // The interpolation groups, set while interpolating.
  itp::AtomClassifier* classifier_ = nullptr;
  bool only_local_lemmas_ = false;
  bool ready_ = false;
  const PolarityChecker* polarity_checker_ = nullptr;
  std::vector<const Term_*> witness_atoms_;  // scratch of separated_by_ignored_atoms

  TermMultiset array_terms_;
  TermMultiset write_terms_;
  hsh::HashMap<const Term_*, TermMultiset> reads_of_;
  TermSet read_terms_;
  hsh::HashMap<const Term_*, TermMultiset> writes_on_;
  // The distinct keys of reads_of_ and writes_on_ per array in id order,
  // kept beside them at registration: the searches run at every complete
  // check and walk these lists many times over, so they are never rebuilt
  // or sorted there.
  hsh::HashMap<const Term_*, std::vector<const Term_*>> reads_by_id_;
  hsh::HashMap<const Term_*, std::vector<const Term_*>> writes_by_id_;
  hsh::HashMap<const Term_*, ArgMap> array_args_;
  hsh::HashMap<const Term_*, ArgMap> array_args_by_rep_;
  hsh::HashMap<const Term_*, const Term_*> bowtie_rep_;
  TermMultiset const_arrays_;
  hsh::HashMap<const Term_*, const Term_*> const_base_;
  hsh::HashSet<ExtLemma, ExtLemmaHash> ext_lemma_pairs_;
  TermSet write_lemma_terms_;
  TermSet frugal_row_terms_;
  hsh::HashMap<ExtLemma, const Term_*, ExtLemmaHash> ext_indices_;
  std::deque<Lemma> lemmas_;
  proof::Proof* last_lemma_proof_ = nullptr;

  // Scratch of the read search and the path lemma, reused from read to read.
  std::deque<const Term_*> read_queue_;
  hsh::HashMap<const Term_*, WriteEdge> read_paths_;
  std::vector<const Term_*> reason_eqs_;
  std::vector<const Term_*> index_eqs_;
  std::vector<const Term_*> members_;
  std::vector<const Term_*> scratch_;
  // The classes made by read_node in this round; the round is one pass of
  // generate_row_lemmas, which sets read_round_ for its length.
  hsh::HashMap<const Term_*, std::size_t> read_node_of_;
  std::vector<ReadNode> read_nodes_;
  std::size_t read_nodes_used_ = 0;
  std::uint64_t read_searches_ = 0;
  std::vector<std::size_t> read_node_queue_;
  bool read_round_ = false;
  // Registered subterms: how many told atoms and registered parents hold
  // each, and whether anything array-related lies at or below it.
  struct Walked {
    std::uint32_t count = 0;
    bool found = false;
  };
  struct WalkFrame {
    const Term_* term;
    std::size_t next;
    bool found;
  };
  hsh::HashMap<const Term_*, Walked> walked_;
  std::vector<bool> walk_marks_;
  std::vector<WalkFrame> tell_stack_;
  std::vector<const Term_*> retract_stack_;

  std::size_t num_write_lemmas_ = 0;
  std::size_t num_row_lemmas_ = 0;
  std::size_t num_ext_lemmas_ = 0;
  std::size_t num_const_lemmas_ = 0;
};

}  // namespace arr
}  // namespace zelk
