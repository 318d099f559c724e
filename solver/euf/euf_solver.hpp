#pragma once
// The backtrackable congruence closure.
//
// Terms live in a curried graph: f(a1, ..., an) is the TERM node whose left
// child is the SYMB node of f and whose right child is the argument list
// CONS(node(a1), CONS(node(a2), ... CONS(node(an), nil))). Every TERM and
// CONS node is hash-consed on its two children (`cons_table`), so closing the
// classes under congruence needs only one rule for two-child nodes: two nodes
// whose children lie in the same classes belong to one class. A term-ite is
// opaque: its symbol node is private to the term and it has no argument list.
//
// Classes are circular member lists with a root; merging relinks the smaller
// side. Each root keeps the circular list of the nodes that use a member of
// its class as a child; a merge re-signs only the shorter of the two use
// lists in the signature table (`lookup`, keyed by the class ids of a node's
// children's roots), and exchanges the two roots' class ids when that keeps
// every key of the longer list valid. A node whose signature is already
// present is congruent to the node found there, and the pair is queued for
// merging. Disequalities are rings of entries at the roots; two distinct
// numerals, and the true and the false term, never share a class.
//
// Every merge joins its two TERM nodes by an edge of the explanation forest,
// an asserted edge when the two terms were asserted equal, a congruence edge
// otherwise. Explanations walk the unique tree path between two members of a
// class, recursing into the arguments of congruence edges with an explicit
// stack, and build proof steps on request.
//
// Every change is recorded on an undo stack of fixed-size blocks that are
// kept for reuse, so the engine returns exactly to any earlier state and deep
// search allocates nothing once the first descent has sized the stack, the
// node and ring pools and the tables. Tells undone by backtracking can be
// remembered and told again, so that the terms of the theory solver keep
// their nodes.
//
// Node ids are 64-bit and never reused, so long incremental runs cannot
// exhaust them; table keys combine both 64-bit ids of a pair.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "solver/euf/euf_proof.hpp"
#include "solver/base/hash.hpp"
#include "solver/base/hashtable.hpp"
#include "solver/base/memory_pool.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/terms/term.hpp"

namespace zelk {

class Logger;
class Term_;
class TermManager;

namespace euf {

class EqNode;

// One entry of a class's ring of disequalities. Each asserted disequality
// puts one entry into each of its two classes' rings.
struct DiseqEntry {
  EqNode* other;  // the root of the other class when it was asserted
  const Term_* atom;
  DiseqEntry* next;
};

class EqNode {
 public:
  enum NodeKind : std::uint64_t { TERM = 0, SYMB = 1, CONS = 2 };

  // The nil list end: a CONS node with id 0 that every engine shares. It is
  // never merged and never a member of a use list.
  static EqNode nil_node;

  EqNode();
  // Re-stamps a pooled node as a fresh one-element class.
  void init(std::int64_t id, NodeKind kind, EqNode* left, EqNode* right, std::uintptr_t word,
            bool numeral);

  NodeKind kind() const { return static_cast<NodeKind>(flags & 3); }
  bool is_term() const { return (flags & 3) == TERM; }
  // A TERM node whose term is a numeral.
  bool is_numeral() const { return (flags & 4) != 0; }
  // Number of members; meaningful at a root.
  std::uint64_t class_size() const { return flags >> 3; }
  std::uint64_t use_count() const { return use_info >> 1; }

  std::int64_t get_id() const { return id; }
  std::int64_t get_class_id() const { return class_id; }
  EqNode* get_root() const { return root; }
  EqNode* get_next() const { return next; }
  EqNode* get_left() const { return left; }
  EqNode* get_right() const { return right; }
  EqNode* get_proof_parent() const { return proof_parent; }
  // The term of a TERM node (null for a CONS node).
  const Term_* get_term() const { return reinterpret_cast<const Term_*>(word); }
  // The key of a SYMB node: the symbol's id, or minus the term's id for a
  // term-ite.
  std::int64_t symbol_key() const { return static_cast<std::int64_t>(word); }

  std::string to_str() const;

 private:
  friend class Solver;

  void set_class_size(std::uint64_t n) { flags = (flags & 7) | (n << 3); }
  void set_use_count(std::uint64_t n) { use_info = (use_info & 1) | (n << 1); }
  bool marked() const { return (use_info & 1) != 0; }
  void set_mark(bool on) { use_info = (use_info & ~std::uint64_t{1}) | (on ? 1 : 0); }
  EqNode*& use_link(bool cons_class) { return cons_class ? next_right_use : next_left_use; }

  std::int64_t class_id;   // signature-table key of the class while a root
  std::int64_t id;         // permanent, in creation order; nil is 0
  std::uint64_t flags;     // bits 0-1 kind, bit 2 numeral, bits 3- class size
  EqNode* root;            // the class representative
  EqNode* next;            // next member of the class's circular list
  EqNode* sig_rep;         // the node standing for this node's signature
  EqNode* uses;            // at a root: one member of the circular use list
  std::uint64_t use_info;  // bit 0 path-walk mark; bits 1- use count
  EqNode* left;
  EqNode* right;
  EqNode* next_left_use;   // link in the use list of the left child's class
  EqNode* next_right_use;  // link in the use list of the right child's class
  std::uintptr_t word;     // the term (TERM), the symbol key (SYMB), 0 (CONS)
  EqNode* proof_parent;    // parent in the explanation forest
  DiseqEntry* diseqs;      // at a root: one entry of the disequality ring
};

std::ostream& operator<<(std::ostream& os, const EqNode* n);

// Told of every equality the engine derives, with the undo depth at which
// the merge is recorded.
class EqPropagator {
 public:
  virtual ~EqPropagator() = default;
  virtual void propagate(const Term_* a, const Term_* b, std::size_t depth) = 0;
};

// Chooses the surviving root of a merge: after the call `first` survives.
class EqRootSelector {
 public:
  virtual ~EqRootSelector() = default;
  virtual void operator()(EqNode*& first, EqNode*& second) = 0;
};

class Solver {
 public:
  struct pending_eq {
    EqNode* first;
    EqNode* second;
  };
  // An implied atom: bits 0-62 of `info` hold the undo depth at which it was
  // implied, bit 63 is set when it is implied false.
  struct Impl {
    const Term_* atom;
    std::uint64_t info;
  };
  struct stats {
    std::uint64_t nodes_created = 0;
    std::uint64_t nodes_deleted = 0;
    std::uint64_t eqs_asserted = 0;
    std::uint64_t neqs_asserted = 0;
    std::uint64_t merges = 0;
    std::uint64_t merges_undone = 0;
    std::uint64_t atoms_retold = 0;
  };

  // Undo record kinds.
  enum UndoKind : std::uint8_t {
    UNDO_CHECKPOINT = 0,
    UNDO_SYMBOL = 1,
    UNDO_CONS = 2,
    UNDO_TELL = 3,
    UNDO_MERGE = 4,
    UNDO_EQ = 5,
    UNDO_NEQ = 6,
    UNDO_EDGE = 7,
    UNDO_CONSTRAINT = 8
  };
  struct undo_cell {
    std::uint8_t kind;
    std::uintptr_t w1;
    std::uintptr_t w2;
    std::uintptr_t w3;
    std::uintptr_t w4;
  };

  // A stack of undo records in blocks of 1622 that stay allocated: after
  // popping back into an earlier block, later pushes reuse the blocks that
  // follow it.
  class UndoStack {
   public:
    static constexpr std::size_t block_records = 1622;

    UndoStack();
    UndoStack(const UndoStack&) = delete;
    UndoStack& operator=(const UndoStack&) = delete;
    ~UndoStack();

    void push_back(const undo_cell& c) {
      if (used_ == static_cast<std::int32_t>(block_records)) next_block();
      current_->cells[used_++] = c;
      ++size_;
    }
    const undo_cell& back() const { return current_->cells[used_ - 1]; }
    void pop_back();
    // Record `index`, counted from the bottom.
    const undo_cell& at(std::size_t index) const;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    std::size_t block_count() const;

   private:
    void next_block();
    struct Block {
      Block* next;
      Block* prev;
      undo_cell cells[block_records];
    };
    static Block* new_block(Block* prev);
    Block* first_;
    Block* current_;
    std::size_t size_ = 0;
    std::int32_t used_ = 0;
  };

  // The members of one class, from the root along the class list.
  class congruence_class_iterator {
   public:
    congruence_class_iterator() = default;
    congruence_class_iterator(EqNode* current, EqNode* first) : current_(current), first_(first) {}
    const Term_* operator*() const { return current_->get_term(); }
    congruence_class_iterator& operator++() {
      current_ = current_->get_next();
      if (current_ == first_) current_ = nullptr;
      return *this;
    }
    bool operator==(const congruence_class_iterator& o) const { return current_ == o.current_; }
    bool operator!=(const congruence_class_iterator& o) const { return current_ != o.current_; }

   private:
    EqNode* current_ = nullptr;
    EqNode* first_ = nullptr;
  };

  using TermPair = std::pair<const Term_*, const Term_*>;

  explicit Solver(TermManager* tm);
  Solver(const Solver&) = delete;
  Solver& operator=(const Solver&) = delete;
  ~Solver();

  TermManager* get_manager() const { return manager; }

  // Polled once per kBuildPollTerms terms while the nodes of a told term are
  // built (a deep term makes that long); null: never. Only for an engine
  // that its owner drops when the test stops it, since the nodes built so
  // far stay: the model store's own engine.
  void set_build_poll(const TerminationTest* t) { build_poll_ = t; }
  static constexpr std::uint64_t kBuildPollTerms = 4096;

  // ---- Graph, classes and merging ---------------------------------------
  // Makes the term and all its subterms known.
  void tell_atom(const Term_* t);
  // Asserts a told atom with a polarity: an equality merges or separates its
  // sides, any other atom joins the class of true or of false (and a false
  // less-or-equal also separates its sides). Answers the consistency flag.
  bool push_constraint(const Term_* atom, bool positive);
  // Asserts the interface equality of two told terms.
  bool push_constraint(const Term_* a, const Term_* b, bool positive);
  bool check() const { return consistent; }
  void set_eq_propagator(EqPropagator* p) { eq_propagator = p; }
  EqPropagator* get_eq_propagator() const { return eq_propagator; }
  void set_logger(Logger* l) { logger = l; }
  // The oldest implied atom, its polarity and undo depth; false when none.
  bool get_next_implied(const Term_** atom, bool* negated, std::size_t* depth);
  // The logger at `level` in section "EUF_SOLVER", the prefix written.
  Logger& log(int level);

  // The node of a term; without `create` the term must have one.
  EqNode* node_of_term(const Term_* t, bool create);
  // The node of a term, or null when it has none.
  EqNode* find_node(const Term_* t) const {
    std::uint64_t id = term_id(t);
    return id < term_nodes.size() ? term_nodes[id] : nullptr;
  }
  EqNode* get_symbol_node(const Term_* t, bool create);
  EqNode* cons(EqNode* left, EqNode* right, const Term_* term);
  bool assert_eq(EqNode* x1, EqNode* x2, const Term_* reason);
  bool assert_neq(EqNode* x1, EqNode* x2, const Term_* atom);
  void merge(EqNode* r1, EqNode* r2);
  bool unmergeable(EqNode* x1, EqNode* x2);
  void try_deductions(EqNode* x, EqNode* y);

  // ---- Checkpoints and backtracking -------------------------------------
  void push_checkpoint();
  // Removes the `n` most recent checkpoints and everything above them.
  void backtrack(std::size_t n);
  // Pops records until the stack holds `size`.
  void backtrack_at(std::size_t size);
  void backtrack_one(bool remember);
  // Tells undone from checkpoint depths below `limit` wait until the search
  // is back at their depth; lowering the limit forgets those above it.
  void set_backtrack_keep_told_checkpoint_limit(std::size_t limit);
  // Undoes everything since the most recent tell of `t`, that tell included.
  void retract_atom(const Term_* t);
  void reset();
  std::size_t undo_size() const { return undo.size(); }
  const UndoStack& get_undo() const { return undo; }
  std::size_t get_open_checkpoints() const { return open_checkpoints; }
  std::size_t get_keep_told_limit() const { return keep_told_limit; }
  // Entries waiting to be told again: terms, checkpoint markers (odd) and
  // erased slots (0).
  const std::vector<std::uintptr_t>& get_told_to_restore() const { return told_to_restore; }

  // ---- Explanations and conflicts ---------------------------------------
  // After an assertion answered false: the atoms of the conflict, the
  // distinguished one (when there is one) first, and its proof (null without
  // proofs). `negate_first` says that the first atom holds negated. An atom
  // asserted false that the explanation passes through (its edge to the
  // false node, on paths that cross that node: Boolean arguments of
  // uninterpreted functions) is listed as its negation, (not atom).
  EqProof* get_conflict(std::vector<const Term_*>& out, bool& negate_first);
  // The atoms that make two terms of one class equal, appended to `out`.
  EqProof* get_congruence_reason(const Term_* a, const Term_* b, std::vector<const Term_*>& out);
  // Why `atom` is implied with the given polarity now.
  EqProof* get_implied_reason(const Term_* atom, bool negated, std::vector<const Term_*>& out,
                              bool& negate_first);
  // The same in the state at undo depth `depth`; the constraints at the
  // bottom level that going back removes are asserted again afterwards.
  EqProof* get_implied_reason(const Term_* atom, std::size_t depth, bool negated,
                              std::vector<const Term_*>& out, bool& negate_first);
  // Replays a conflict set (atoms under zero or more negations) and proves it.
  EqProof* get_proof(const std::vector<const Term_*>& literals);
  EqProof* get_real_proof(EqConflict* c);
  bool neq_needs_negation(const Term_* atom) const;
  EqHyp* make_hyp_proof(const Term_* atom);
  const Term_* get_hyp(const Term_* a, const Term_* b) const;
  EqHyp* get_hyp_proof(const Term_* a, const Term_* b) const;
  // The hypothesis step cached for a pair, without a new reference.
  EqHyp* cached_hyp(const Term_* a, const Term_* b) const;

  // ---- Class queries and diagnostics --------------------------------------
  void get_congruence_class(const Term_* t, std::vector<const Term_*>& out) const;
  congruence_class_iterator congruence_class_begin(const Term_* t) const;
  congruence_class_iterator congruence_class_end(const Term_* t) const;
  const Term_* get_representative(const Term_* t) const;
  void get_all_representatives(std::vector<const Term_*>& out) const;
  bool unmergeable_terms(const Term_* a, const Term_* b);
  // Appends the atoms of the disequalities that separate a's class from b's.
  bool collect_disequalities(const Term_* a, const Term_* b, std::vector<const Term_*>& out);
  bool equivalent_symbol_nodes(const Term_* a, const Term_* b);
  bool get_node_symbol_id(const Term_* t, long& key);
  void debug_dump();
  void debug_dump(std::ostream& out);

  const stats& get_stats() const { return statistics; }

  // ---- Settings owners change directly ------------------------------------
  // 0: no implied atoms; 1: atoms joining the class of true; 2: also atoms
  // joining the class of false.
  int deduction_level = 2;
  EqRootSelector* root_selector = nullptr;
  bool proofs_enabled = false;
  // Record the congruence pairs that each explanation uses.
  bool dyn_ack_enabled = false;
  // Remember tells undone by backtracking and tell them again. Whoever
  // asserts temporary facts that must not survive clears it meanwhile.
  bool keep_told = false;
  // The congruences of the last explanation, lower term id first, and
  // whether the last was met before any atom had been collected.
  bool dyn_ack_flag = false;
  std::vector<TermPair> dyn_ack_pairs;
  // Record the ends of the forest paths that each explanation chains by
  // transitivity.
  bool record_chains = false;
  // The ends of the paths of the last explanation that cross three asserted
  // edges or more and no congruence edge, the first term of each step first.
  std::vector<TermPair> chains;
  // The path of the explanation forest from a to b, both ends included, when
  // the two share a class and every edge of the path is asserted.
  bool asserted_path(const Term_* a, const Term_* b, std::vector<const Term_*>& out);

 private:
  using NodeKind = EqNode::NodeKind;
  struct IdPair {
    std::int64_t a;
    std::int64_t b;
    bool operator==(const IdPair& o) const { return a == o.a && b == o.b; }
  };
  struct IdPairHash {
    std::uint64_t operator()(const IdPair& k) const {
      return hash_id_pair_rotated(static_cast<std::uint64_t>(k.a), static_cast<std::uint64_t>(k.b));
    }
  };
  struct TermPairHash {
    std::uint64_t operator()(const TermPair& k) const {
      return hash_id_pair_rotated(k.first->get_id(), k.second->get_id());
    }
  };
  struct BuildFrame {
    const Term_* term;
    EqNode* symbol;
    EqNode* list;
    std::int64_t next_arg;
  };
  struct ExplainFrame {
    bool congruence;
    bool second_half;
    bool crosses_congruence;  // transitivity: a congruence edge lies on the path
    EqNode* x;
    EqNode* y;
    EqNode* e;   // nearest common ancestor (transitivity)
    EqNode* cx;  // walk position: node (transitivity) or list cell (congruence)
    EqNode* cy;  // list cell of y (congruence)
    std::size_t base;
    std::size_t first_count;
  };

  static std::uint64_t term_id(const Term_* t) { return t->get_id(); }
  static TermPair ordered(const Term_* a, const Term_* b);
  static IdPair node_key(const EqNode* a, const EqNode* b) {
    return a->id < b->id ? IdPair{a->id, b->id} : IdPair{b->id, a->id};
  }
  static IdPair signature(const EqNode* n) {
    return IdPair{n->left->root->class_id, n->right->root->class_id};
  }

  EqNode* new_node(NodeKind kind, EqNode* left, EqNode* right, std::uintptr_t word, bool numeral);
  EqNode* build_node(const Term_* t);
  void push_build_frame(const Term_* t);
  EqNode* true_node();
  EqNode* false_node();
  EqNode* known_true_node() const { return find_node(true_term); }
  EqNode* known_false_node() const { return find_node(false_term); }
  bool is_leq(const Term_* atom) const;
  void push_undo(UndoKind kind, std::uintptr_t w1, std::uintptr_t w2, std::uintptr_t w3,
                 std::uintptr_t w4) {
    undo.push_back(undo_cell{kind, w1, w2, w3, w4});
  }
  void add_edge(EqNode* x, EqNode* y);
  void add_use(EqNode* root, EqNode* user, bool cons_class);
  void record_conflict(EqNode* lhs, EqNode* rhs, const Term_* atom, bool numeric,
                       const Term_* lhs_number, const Term_* rhs_number);
  void append_diseq(EqNode* root, DiseqEntry* e);
  void unlink_diseq(EqNode* root, DiseqEntry* e);
  void restore_told();
  void undo_cons(EqNode* a, EqNode* b);
  void undo_merge(EqNode* s, EqNode* a, EqNode* w);
  void append_marker();

  void clear_explanation_state();
  // Collects the atom of the asserted edge between a and b.
  void collect_hyp(const Term_* atom, const Term_* a, const Term_* b);
  EqProof* explain_by_trans(EqNode* x, EqNode* y);
  EqProof* explain_by_congr(EqNode* x, EqNode* y);
  EqProof* run_explanation();
  // The nearest common ancestor of two members of one class in the forest.
  EqNode* common_ancestor(EqNode* x, EqNode* y);
  void start_trans(EqNode* x, EqNode* y);
  void start_congr(EqNode* x, EqNode* y);
  void start_edge(EqNode* u, EqNode* p, bool congruence_from_parent);
  void finish_trans(const ExplainFrame& f);
  void finish_congr(const ExplainFrame& f);
  void record_chain(const ExplainFrame& f);
  EqProof* build_conflict_step(std::vector<const Term_*>* out, bool& negate_first);
  void append_explanation(std::vector<const Term_*>& out) const;

  TermManager* manager;
  const Term_* true_term;
  const Term_* false_term;
  Logger* logger = nullptr;
  std::unique_ptr<Logger> own_logger;
  EqPropagator* eq_propagator = nullptr;
  MemoryPool<sizeof(EqNode)> node_pool;
  MemoryPool<sizeof(DiseqEntry)> diseq_pool;
  std::int64_t next_node_id = 0;
  std::vector<pending_eq> pending;
  std::vector<EqNode*> term_nodes;
  // Signatures (the class ids of a node's children's roots) to the node
  // standing for them, and children ids to the hash-consed node.
  hsh::HashMap<IdPair, EqNode*, IdPairHash> lookup;
  hsh::HashMap<IdPair, EqNode*, IdPairHash> cons_table;
  hsh::HashMap<TermPair, EqHyp*, TermPairHash> hyp_cache;
  hsh::HashMap<TermPair, const Term_*, TermPairHash> eq_reasons;
  hsh::HashMap<std::int64_t, EqNode*> symbol_nodes;
  UndoStack undo;
  bool consistent = true;

  // The last conflict; overwritten, never cleared.
  EqNode* conflict_lhs = nullptr;
  EqNode* conflict_rhs = nullptr;
  const Term_* conflict_atom = nullptr;
  bool conflict_numeric = false;
  const Term_* conflict_lhs_number = nullptr;
  const Term_* conflict_rhs_number = nullptr;

  hsh::HashSet<const Term_*> explanation;
  // Implied atoms, oldest from `implied_head` on.
  std::vector<Impl> implied;
  std::size_t implied_head = 0;
  // Borrowed steps by node pair, valid during one explanation.
  hsh::HashMap<IdPair, EqProof*, IdPairHash> proof_cache;
  bool retracting = false;

  std::size_t open_checkpoints = 0;
  std::size_t keep_told_limit = 0;
  std::vector<std::uintptr_t> told_to_restore;
  // While an explanation from an old depth backtracks: the recorded
  // constraints and the backtrack points' checkpoints it takes away, latest
  // first (a checkpoint as 0), to be put back once the explanation is made.
  std::vector<std::uintptr_t> constraints_to_restore;
  bool collecting_restore = false;
  stats statistics;

  const TerminationTest* build_poll_ = nullptr;
  std::uint64_t build_steps_ = 0;

  // Scratch stacks, kept between calls.
  std::vector<BuildFrame> build_stack;
  std::vector<ExplainFrame> explain_stack;
  std::vector<EqProof*> explain_results;
};

}  // namespace euf
}  // namespace zelk
