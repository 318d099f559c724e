// Random operation sequences on the congruence closure, compared after every
// step with a naive union-find that closes its classes under congruence by
// brute force. Every conflict and every implied atom is checked: the
// conflict's literals were asserted and conflict again in a fresh engine and
// in a fresh naive model; an implied atom's reason was asserted and, with the
// atom negated, is inconsistent; with proofs on every proof passes the proof
// checker.

#include <map>
#include <memory>
#include <random>
#include <set>

#include "euf_test_util.hpp"

namespace {

using zelk::Term_;
using zelk::euf::EqProof;
using zelk::euf::Solver;
using Terms = std::vector<const Term_*>;

struct Literal {
  const Term_* atom;
  bool positive;
  bool operator<(const Literal& o) const {
    return atom != o.atom ? atom->get_id() < o.atom->get_id() : positive < o.positive;
  }
};

// TELL makes a term known, CONSTRAINT asserts an atom true or false, and CHECKPOINT opens a level
// that backtracking can close.
enum class Entry { TELL, CONSTRAINT, CHECKPOINT };

// One step of the engine's history. The same entries drive the naive model, so replaying the log
// from the start rebuilds that model; `positive` and `base_level` matter for CONSTRAINT entries
// alone.
struct LogEntry {
  Entry kind;
  const Term_* term;
  bool positive;
  bool base_level;         // a constraint asserted with no checkpoint open
  std::size_t undo_after;  // the engine's undo size right after; 0: unknown
};

// Brute-force congruence closure over the terms told so far.
class Naive {
 public:
  explicit Naive(zelk::TermManager& tm) : tm_(tm) { reset(); }

  // Puts true and false in first, because constrain() and violated() look both up with at(), which
  // throws for a term that was not added.
  void reset() {
    terms_.clear();
    index_.clear();
    parent_.clear();
    diseqs_.clear();
    consistent = true;
    add(tm_.true_term);
    add(tm_.false_term);
  }

  // A CHECKPOINT changes nothing here: this model cannot undo, so going back means a reset and a
  // replay of the shorter log.
  void apply(const LogEntry& e) {
    if (e.kind == Entry::TELL) {
      add(e.term);
      close();
    } else if (e.kind == Entry::CONSTRAINT) {
      constrain(e.term, e.positive);
    }
  }

  // The atom must have been told before, or the index lookup throws. Once a contradiction is
  // found, later constraints are ignored until reset().
  void constrain(const Term_* atom, bool positive) {
    if (!consistent) return;
    const int t = index_.at(tm_.true_term);
    const int f = index_.at(tm_.false_term);
    const int n = index_.at(atom);
    if (tm_.is_equality(atom->get_symbol(), nullptr)) {
      const int a = index_.at(atom->get_child(0));
      const int b = index_.at(atom->get_child(1));
      if (positive) {
        unite(a, b);
      } else {
        // Kept as indices and tested again by violated() after each later constraint, so a merge
        // that comes after the disequality is caught too.
        diseqs_.emplace_back(a, b);
      }
      // The atom itself also joins the class of its truth value, so that applications over it can
      // become congruent and same() can answer whether it is entailed.
      unite(n, positive ? t : f);
    } else {
      // A false a <= b means a > b, so the sides must differ. With numerals 1 and 2 in the classes
      // of a and b, 2 < 1 fails and the model turns inconsistent; with 2 and 1 the constraint
      // holds. If both sides are already in one class, the disequality added below reports it.
      if (!positive && is_leq(atom)) {
        const int a = index_.at(atom->get_child(0));
        const int b = index_.at(atom->get_child(1));
        // Checked against the numerals known when it is asserted.
        const Term_* na = numeral_of(a);
        const Term_* nb = numeral_of(b);
        if (na != nullptr && nb != nullptr && find(a) != find(b) && !(value(nb) < value(na))) {
          consistent = false;
          return;
        }
        diseqs_.emplace_back(a, b);
      }
      if (positive) {
        unite(n, t);
      } else {
        diseqs_.emplace_back(n, t);
        unite(n, f);
      }
    }
    // The closure has to run before the test for violations, since a contradiction may show up
    // only after congruent applications have merged.
    close();
    if (violated()) consistent = false;
  }

  bool known(const Term_* t) const { return index_.count(t) != 0; }
  // Both terms must have been told; at() throws otherwise.
  bool same(const Term_* a, const Term_* b) { return find(index_.at(a)) == find(index_.at(b)); }
  const std::vector<const Term_*>& terms() const { return terms_; }
  // The result is the index of the current root. It is good for comparing terms between two
  // changes, not for keeping, because a merge or a rebuild can change it.
  int class_of(const Term_* t) { return find(index_.at(t)); }

  bool consistent = true;

 private:
  bool is_leq(const Term_* atom) const {
    return atom->get_symbol() == tm_.int_leq_symbol || atom->get_symbol() == tm_.rat_leq_symbol;
  }
  bool is_numeral(const Term_* t) const { return tm_.is_number(t->get_symbol(), nullptr); }
  // The term must be a numeral; is_number() then fills in q.
  zelk::QNumber value(const Term_* t) const {
    zelk::QNumber q;
    tm_.is_number(t->get_symbol(), &q);
    return q;
  }
  // Returns the first numeral told among the members of i's class, or null when there is none.
  // Which one is found does not matter in a consistent model, as violated() rejects a class whose
  // numerals differ in value.
  const Term_* numeral_of(int i) {
    const int r = find(i);
    for (std::size_t k = 0; k < terms_.size(); ++k) {
      if (find(static_cast<int>(k)) == r && is_numeral(terms_[k])) return terms_[k];
    }
    return nullptr;
  }

  void add(const Term_* t) {
    if (index_.count(t) != 0) return;
    // The children of a term if-then-else are not added on its behalf, so it acts as an opaque
    // constant. close() has to skip it for the same reason: looking up its children could throw.
    if (!tm_.is_term_ite(t->get_symbol(), nullptr)) {
      for (std::size_t i = 0; i < t->get_arity(); ++i) add(t->get_child(i));
    }
    // The new index equals the position in both terms_ and parent_, and the term starts as its own
    // root. The three containers must grow together.
    index_[t] = static_cast<int>(terms_.size());
    parent_.push_back(static_cast<int>(terms_.size()));
    terms_.push_back(t);
  }
  // Halves the path while walking up: with parents 3 -> 2 -> 1 -> 1, find(3) hangs 3 directly
  // under 1 and returns 1.
  int find(int i) {
    while (parent_[i] != i) i = parent_[i] = parent_[parent_[i]];
    return i;
  }
  // The root of b's class becomes the root of the union. When both are in one class already, the
  // root is just made its own parent again.
  void unite(int a, int b) { parent_[find(a)] = find(b); }

  // Repeats full passes until one merges nothing. A merge late in a pass can outdate keys built
  // earlier in that pass, so a single pass is not enough.
  void close() {
    for (bool changed = true; changed;) {
      changed = false;
      std::map<std::vector<std::int64_t>, int> signatures;
      for (std::size_t i = 0; i < terms_.size(); ++i) {
        const Term_* t = terms_[i];
        if (t->get_arity() == 0 || tm_.is_term_ite(t->get_symbol(), nullptr)) continue;
        // The key is the symbol's id followed by the classes of the arguments. Once a = b holds,
        // f(a) and f(b) get the same key, the second emplace() fails, and the two applications are
        // united.
        std::vector<std::int64_t> key{static_cast<std::int64_t>(t->get_symbol()->get_id())};
        for (std::size_t k = 0; k < t->get_arity(); ++k) key.push_back(class_of(t->get_child(k)));
        auto [it, fresh] = signatures.emplace(key, static_cast<int>(i));
        if (!fresh && find(it->second) != find(static_cast<int>(i))) {
          unite(it->second, static_cast<int>(i));
          changed = true;
        }
      }
    }
  }

  // Three things are contradictory: true and false in one class, the two sides of a recorded
  // disequality in one class, and numerals of different value in one class. It reads the classes
  // as they are, so close() must have run.
  bool violated() {
    if (find(index_.at(tm_.true_term)) == find(index_.at(tm_.false_term))) return true;
    for (auto [a, b] : diseqs_) {
      if (find(a) == find(b)) return true;
    }
    // Maps a class root to the first numeral seen in it. After x0 = 1 and x0 = 2, the numeral 2
    // finds 1 already stored under its root and the values differ.
    std::map<int, const Term_*> numerals;
    for (std::size_t k = 0; k < terms_.size(); ++k) {
      if (!is_numeral(terms_[k])) continue;
      auto [it, fresh] = numerals.emplace(find(static_cast<int>(k)), terms_[k]);
      if (!fresh && !(value(it->second) == value(terms_[k]))) return true;
    }
    return false;
  }

  zelk::TermManager& tm_;
  std::vector<const Term_*> terms_;
  std::map<const Term_*, int> index_;
  std::vector<int> parent_;
  std::vector<std::pair<int, int>> diseqs_;
};

// `keep_told` selects whether the engine, after backtracking, tells again the terms it has undone;
// truncate() imitates that in the log.
struct Config {
  bool proofs;
  bool keep_told;
};

// Runs the engine and the naive model in step. The log holds what has been done to the engine and
// not undone, and each operation that goes back on the engine must be followed by the matching cut
// of the log, or compare() will report differences that come from the bookkeeping.
class RandomRun : public euf_test::Vocabulary {
 public:
  RandomRun(unsigned seed, Config config) : rng_(seed), config_(config), naive_(tm) {
    engine_.proofs_enabled = config.proofs;
    engine_.keep_told = config.keep_told;
    // Taken before anything is told, this is the size to go back to when no log entry is to be
    // kept.
    base_size_ = engine_.undo_size();
    for (const char* n : {"u0", "u1", "u2", "u3"}) u_.push_back(c(n));
    // Loops over a copy, because push_back() on u_ may reallocate and would invalidate iterators
    // into it.
    for (const Term_* a : Terms(u_)) u_.push_back(f(a));
    u_.push_back(g(u_[0], u_[1]));
    u_.push_back(g(u_[1], u_[0]));
    u_.push_back(g(u_[2], u_[3]));
    u_.push_back(f(f(u_[0])));
    u_.push_back(f(f(u_[1])));
    u_.push_back(f(g(u_[0], u_[1])));
    u_.push_back(g(f(u_[2]), u_[3]));
    for (const char* n : {"x0", "x1", "x2"}) ints_.push_back(i(n));
    for (int v = 0; v < 3; ++v) ints_.push_back(num(v));
    ints_.push_back(k(ints_[0]));
    ints_.push_back(k(ints_[1]));
    ints_.push_back(k(num(1)));
    ints_.push_back(k(k(ints_[0])));
    bools_ = {b("q0"), b("q1")};
  }

  // After a conflict the next step is a recovery, not a random operation. The loop stops at the
  // first failure, so the log printed with it ends at the step that caused it.
  void run(int steps) {
    for (int step = 0; step < steps && !::testing::Test::HasFailure(); ++step) {
      if (!engine_.check()) {
        recover();
      } else {
        random_op();
      }
      compare();
    }
  }

 private:
  // n must be at least 1: for 0 the upper bound n - 1 would wrap around.
  std::size_t pick(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(rng_);
  }
  bool chance(int percent) { return static_cast<int>(pick(100)) < percent; }

  const Term_* random_atom() {
    switch (pick(6)) {
      case 0:
      case 1: {
        // The first operand is picked in a statement of its own, since the order in which function
        // arguments are evaluated is unspecified and would otherwise decide which draw goes to
        // which side.
        const Term_* a = u_[pick(u_.size())];
        const Term_* b2 = u_[pick(u_.size())];
        return eq(a, b2);
      }
      case 2: {
        const Term_* a = ints_[pick(ints_.size())];
        const Term_* b2 = ints_[pick(ints_.size())];
        return eq(a, b2);
      }
      case 3: return p(u_[pick(u_.size())]);
      case 4: {
        const Term_* a = ints_[pick(ints_.size())];
        return leq(a, ints_[pick(ints_.size())]);
      }
      default: return bools_[pick(bools_.size())];
    }
  }

  // Call this after the engine has done the operation: the undo size stored here must describe the
  // state that includes the entry.
  void append(LogEntry e) {
    e.undo_after = engine_.undo_size();
    log_.push_back(e);
    naive_.apply(e);
  }

  void tell(const Term_* t) {
    engine_.tell_atom(t);
    append(LogEntry{Entry::TELL, t, true, false, 0});
  }

  void random_op() {
    const std::size_t r = pick(100);
    if (r < 35) {
      last_op_ = "assert";
      const Term_* atom = random_atom();
      // Both sides need the atom told first; the naive model looks it up when the constraint is
      // applied.
      tell(atom);
      const bool positive = chance(60);
      // Remembered for explain_old_implication(), which has to know which constraints the engine
      // asserts again after going back.
      const bool base = engine_.get_open_checkpoints() == 0;
      const bool ok = engine_.push_constraint(atom, positive);
      append(LogEntry{Entry::CONSTRAINT, atom, positive, base, 0});
      // The constraint is in the log by now, so an implication found here gets its index as the
      // entry that caused it, and asserted() accepts it as a reason.
      drain_implied();
      if (!ok) check_conflict();
    } else if (r < 45) {
      const std::size_t what = pick(4);
      // Half of these tells are atoms; the other half are plain terms, split evenly between the
      // two sorts.
      tell(what < 2 ? random_atom() : what == 2 ? u_[pick(u_.size())] : ints_[pick(ints_.size())]);
    } else if (r < 60) {
      last_op_ = "checkpoint";
      engine_.push_checkpoint();
      // The entry is logged after the checkpoint is open, so going back to this entry's undo size
      // leaves the level open, while backtrack_levels() cuts the entry away together with its
      // level.
      append(LogEntry{Entry::CHECKPOINT, nullptr, true, false, 0});
    } else if (r < 72 || log_.size() > 70) {
      // A log of more than 70 entries sends all the later choices here, which keeps the replays of
      // the naive model short. With no checkpoint open the call does nothing.
      backtrack_levels();
    } else if (r < 82) {
      backtrack_to_entry(pick(log_.size() + 1));
    } else if (r < 88) {
      retract();
    } else {
      explain_old_implication();
    }
  }

  // After a conflict: go back below the entry that caused it.
  void recover() {
    // The last entry is the one that made the engine inconsistent, so the log cannot be empty
    // here.
    const std::size_t bad = log_.size() - 1;
    // Retracting does not make the engine consistent again: only
    // backtracking does.
    if (engine_.get_open_checkpoints() > 0 && chance(60)) {
      backtrack_levels();
    } else {
      // Keeps between 0 and `bad` entries and so drops at least the last one. With 5 entries `bad`
      // is 4, and pick(5) gives 0 to 4.
      backtrack_to_entry(pick(bad + 1));
    }
  }

  void backtrack_levels() {
    last_op_ = "backtrack";
    // Checkpoints still in the log are the open ones, as those that were closed have been cut
    // away.
    std::vector<std::size_t> checkpoints;
    for (std::size_t k = 0; k < log_.size(); ++k) {
      if (log_[k].kind == Entry::CHECKPOINT) checkpoints.push_back(k);
    }
    if (checkpoints.empty()) return;
    const std::size_t n = 1 + pick(checkpoints.size());
    engine_.backtrack(n);
    // Undoing n levels cuts at the n-th checkpoint from the end, that entry included. With
    // checkpoints at 2, 5 and 9 and n = 2, the cut is at 5 and entries 0 to 4 stay.
    truncate(checkpoints[checkpoints.size() - n], true);
  }

  // Back to the state right after entry `keep - 1` (`keep` = 0: the start).
  void backtrack_to_entry(std::size_t keep) {
    last_op_ = "backtrack_at";
    while (keep > 0 && log_[keep - 1].undo_after == 0) --keep;
    // Entries with an unknown undo size were skipped above, so this may go back further than
    // asked. The log is cut at the lowered `keep`, which is the state the engine really returns
    // to.
    engine_.backtrack_at(keep == 0 ? base_size_ : log_[keep - 1].undo_after);
    truncate(keep, true);
  }

  void retract() {
    std::vector<std::size_t> tells;
    for (std::size_t k = 0; k < log_.size(); ++k) {
      if (log_[k].kind == Entry::TELL) tells.push_back(k);
    }
    if (tells.empty()) return;
    retract_entry(tells[pick(tells.size())]);
  }

  // Retracts the term told at or before entry `at`: everything from its
  // latest tell on goes, nothing is told again.
  void retract_entry(std::size_t at) {
    last_op_ = "retract";
    while (at > 0 && log_[at].kind != Entry::TELL) --at;
    if (log_[at].kind != Entry::TELL) {
      backtrack_to_entry(0);
      return;
    }
    const Term_* t = log_[at].term;
    // A term can be told more than once. If it was told at entries 3 and 8, the cut is at 8 and
    // the tell at 3 stays, so the term remains known.
    std::size_t last = at;
    for (std::size_t k = at; k < log_.size(); ++k) {
      if (log_[k].kind == Entry::TELL && log_[k].term == t) last = k;
    }
    engine_.retract_atom(t);
    truncate(last, false);
  }

  // Drops the entries from `keep` on; with kept tells, the engine tells
  // again what was told there, oldest first.
  void truncate(std::size_t keep, bool remember, bool mark_end = true) {
    // Copied before the log shrinks, because the tells among these entries are needed again below.
    std::vector<LogEntry> removed(log_.begin() + static_cast<std::ptrdiff_t>(keep), log_.end());
    log_.resize(keep);
    // The union-find has no undo, so the shorter log is replayed from the start.
    rebuild_naive();
    if (remember && config_.keep_told) {
      for (const LogEntry& e : removed) {
        if (e.kind == Entry::TELL) {
          // The engine tells all of these again inside one call, so its undo size after the
          // individual tells cannot be read and stays 0. Constraints and checkpoints are not
          // brought back here.
          log_.push_back(LogEntry{Entry::TELL, e.term, true, false, 0});
          naive_.apply(log_.back());
        }
      }
      // The size after the last of the repeated tells is known, as the engine stands there now. A
      // caller that appends more entries passes false for `mark_end` and sets the size itself.
      if (mark_end && log_.size() > keep) log_.back().undo_after = engine_.undo_size();
    }
    // Implications found at a removed entry are dropped, since their index could now point at a
    // different entry.
    std::erase_if(implied_, [&](const auto& i) { return i.entry >= keep; });
  }

  void rebuild_naive() {
    naive_.reset();
    for (const LogEntry& e : log_) naive_.apply(e);
  }

  static std::string dump(const std::vector<Literal>& lits) {
    std::string out;
    for (const Literal& l : lits) {
      if (!l.positive) out += "~";
      out += l.atom->to_str();
      out += " ";
    }
    return out;
  }
  // Prints checkpoints as "|" and constraints with "+" or "-" in front. Tells are left out, so a
  // sequence that depends on them cannot be rebuilt from this text alone.
  std::string dump_log() const {
    std::string out;
    for (const LogEntry& e : log_) {
      if (e.kind == Entry::CHECKPOINT) out += "| ";
      if (e.kind == Entry::CONSTRAINT) {
        out += e.positive ? "+" : "-";
        out += e.term->to_str();
        out += " ";
      }
    }
    return out;
  }

  bool is_false_leq(const Literal& l) const {
    return !l.positive &&
           (l.atom->get_symbol() == tm.int_leq_symbol || l.atom->get_symbol() == tm.rat_leq_symbol);
  }

  // Looks at entries 0 to `upto` - 1. The sign has to match as well: an atom asserted false does
  // not justify its positive literal.
  bool asserted(const Literal& l, std::size_t upto) const {
    for (std::size_t k = 0; k < upto && k < log_.size(); ++k) {
      if (log_[k].kind == Entry::CONSTRAINT && log_[k].term == l.atom &&
          log_[k].positive == l.positive) {
        return true;
      }
    }
    return false;
  }

  // The engine returns bare atoms and one flag, which concerns the first atom alone; the others
  // are taken as true.
  static std::vector<Literal> literals(const Terms& atoms, bool negate_first) {
    std::vector<Literal> out;
    for (std::size_t k = 0; k < atoms.size(); ++k) {
      out.push_back(Literal{atoms[k], !(k == 0 && negate_first)});
    }
    return out;
  }

  // The atoms a proof may use as hypotheses. False literals are left out.
  std::set<const Term_*> positives(const std::vector<Literal>& lits) const {
    std::set<const Term_*> out;
    for (const Literal& l : lits) {
      if (l.positive) out.insert(l.atom);
    }
    return out;
  }

  // Asserting `lits` from scratch must be inconsistent, in the naive model,
  // in a fresh engine, and in a fresh engine's replay, whose proof must hold.
  void expect_inconsistent(std::vector<Literal> lits, const char* what) {
    // A false less-or-equal is checked against the numerals known when it
    // is asserted: give the equalities first.
    std::stable_sort(lits.begin(), lits.end(), [&](const Literal& a, const Literal& b) {
      return !is_false_leq(a) && is_false_leq(b);
    });
    Naive fresh(tm);
    // All atoms are told before the first is constrained, so the numerals in them are known when a
    // false less-or-equal is tested.
    for (const Literal& l : lits) fresh.apply(LogEntry{Entry::TELL, l.atom, true, false, 0});
    for (const Literal& l : lits) fresh.constrain(l.atom, l.positive);
    EXPECT_FALSE(fresh.consistent) << what;

    Solver other(&tm);
    other.proofs_enabled = config_.proofs;
    for (const Literal& l : lits) other.tell_atom(l.atom);
    for (const Literal& l : lits) other.push_constraint(l.atom, l.positive);
    EXPECT_FALSE(other.check()) << what;

    if (config_.proofs) {
      Solver replay(&tm);
      replay.proofs_enabled = true;
      Terms set;
      // get_proof() takes terms instead of signed literals, so a false literal is passed as a
      // negation.
      for (const Literal& l : lits) set.push_back(l.positive ? l.atom : tm.make_not(l.atom));
      EqProof* proof = nullptr;
      try {
        proof = replay.get_proof(set);
      } catch (const zelk::Exception& e) {
        ADD_FAILURE() << what << ": " << e.what();
        return;
      }
      euf_test::ProofChecker checker(tm, replay);
      checker.allowed = positives(lits);
      EXPECT_EQ(checker.check(proof), "") << what << " (replayed)";
      zelk::proof::release(proof);
    }
  }

  // Must run while the engine is still inconsistent, before recover() takes the conflict back. The
  // literals are first looked up in the log and then tested on their own, which shows that the
  // conflict does not lean on anything left out of it.
  void check_conflict() {
    Terms atoms;
    bool negate_first = false;
    EqProof* proof = engine_.get_conflict(atoms, negate_first);
    ASSERT_FALSE(atoms.empty());
    const std::vector<Literal> lits = literals(atoms, negate_first);
    for (const Literal& l : lits) {
      EXPECT_TRUE(asserted(l, log_.size())) << "conflict literal not asserted: " << l.atom->to_str()
                                            << (l.positive ? "" : " (negated)");
    }
    if (config_.proofs) {
      euf_test::ProofChecker checker(tm, engine_);
      checker.allowed = positives(lits);
      EXPECT_EQ(checker.check(proof), "") << "conflict proof";
    } else {
      EXPECT_EQ(proof, nullptr);
    }
    // This is reached with proofs off as well, where the pointer was just checked to be null.
    zelk::proof::release(proof);
    expect_inconsistent(lits, "conflict");
  }

  // `negated` says that the atom is implied false. `depth` is the engine's own position for the
  // implication, and `entry` is the index of the last log entry when it was reported.
  struct Implied {
    const Term_* atom;
    bool negated;
    std::size_t depth;
    std::size_t entry;
  };

  // Checks each implied atom now, and keeps those whose depth is the end of
  // a log entry for a later explanation from that depth.
  void drain_implied() {
    const Term_* atom;
    bool negated;
    std::size_t depth;
    // The engine's queue is emptied into this list first, so that no explanation is asked from the
    // engine in the middle of reading it.
    std::vector<Implied> fresh;
    while (engine_.get_next_implied(&atom, &negated, &depth)) {
      fresh.push_back(Implied{atom, negated, depth, log_.size() - 1});
    }
    for (const Implied& i : fresh) {
      if (!engine_.check()) break;
      EXPECT_TRUE(naive_.same(i.atom, i.negated ? tm.false_term : tm.true_term))
          << "implied but not entailed: " << i.atom->to_str();
      // The asserted atom itself comes back as implied; the theory layer
      // drops literals that are already assigned and never asks why.
      if (asserted(Literal{i.atom, !i.negated}, log_.size())) continue;
      explain(i, false);
      // When the depth equals the undo size after the last entry, going back to that depth is the
      // same as keeping the log up to this entry. For another depth the log could not be cut to
      // match.
      if (i.depth == log_.back().undo_after) implied_.push_back(i);
    }
  }

  // With `at_depth` the engine goes back to the implication's depth, and the caller has to cut the
  // log afterwards. Without it, the explanation is taken from the present state.
  void explain(const Implied& i, bool at_depth) {
    Terms atoms;
    bool negate_first = false;
    EqProof* proof =
        at_depth ? engine_.get_implied_reason(i.atom, i.depth, i.negated, atoms, negate_first)
                 : engine_.get_implied_reason(i.atom, i.negated, atoms, negate_first);
    std::vector<Literal> lits = literals(atoms, negate_first);
    for (const Literal& l : lits) {
      // The bound is one past the entry, so the constraint that triggered the implication counts
      // as a possible reason.
      EXPECT_TRUE(asserted(l, i.entry + 1))
          << "reason literal not asserted before the implication: " << l.atom->to_str()
          << (l.positive ? "" : " (negated)") << " for " << i.atom->to_str()
          << (i.negated ? " false" : " true") << " reason " << dump(lits) << " log " << dump_log();
    }
    if (config_.proofs) {
      euf_test::ProofChecker checker(tm, engine_);
      checker.allowed = positives(lits);
      checker.allowed.insert(i.atom);
      EXPECT_EQ(checker.check(proof), "") << "implication proof of " << i.atom->to_str();
    }
    zelk::proof::release(proof);
    // This is the opposite of the implied literal: for an atom implied true `negated` is false,
    // which makes the literal added here a false one. Reasons plus this literal must then be
    // contradictory.
    lits.push_back(Literal{i.atom, i.negated});
    expect_inconsistent(lits, "implication");
  }

  // Explains an implication from an earlier step at its own depth: the
  // engine goes back there, tells again what it undid and asserts again the
  // bottom-level constraints that going back removed, with proofs or
  // without (the search asks for root reasons without proofs too).
  void explain_old_implication() {
    last_op_ = "explain_at";
    if (implied_.empty()) return;
    // Taken by value, because truncate() erases from implied_ and could shift or remove the
    // element a reference points to.
    const Implied i = implied_[pick(implied_.size())];
    std::vector<LogEntry> removed(log_.begin() + static_cast<std::ptrdiff_t>(i.entry) + 1,
                                  log_.end());
    explain(i, true);
    // The undo size is not recorded yet, since base-level constraints may still follow the
    // repeated tells; it is set once at the end.
    truncate(i.entry + 1, true, false);
    if (config_.keep_told) {
      // Oldest first, after the tells.
      for (const LogEntry& e : removed) {
        if (e.kind == Entry::CONSTRAINT && e.base_level) {
          log_.push_back(LogEntry{Entry::CONSTRAINT, e.term, e.positive, true, 0});
          naive_.apply(log_.back());
        }
      }
    }
    // Applies if anything was added after the kept entry; otherwise that entry keeps the size it
    // already has.
    if (log_.size() > i.entry + 1) log_.back().undo_after = engine_.undo_size();
    drain_implied_after_replay();
  }

  // Empties the queue filled by the replay and checks that the atoms are entailed. They are not
  // stored for later explanation.
  void drain_implied_after_replay() {
    const Term_* atom;
    bool negated;
    std::size_t depth;
    while (engine_.get_next_implied(&atom, &negated, &depth)) {
      EXPECT_TRUE(naive_.same(atom, negated ? tm.false_term : tm.true_term));
    }
  }

  // Consistency is compared first. In an inconsistent state the classes are not compared, as they
  // carry no useful meaning there.
  void compare() {
    if (engine_.check() != naive_.consistent) {
      std::string conflict;
      FAIL() << "consistency differs: engine " << engine_.check() << " log " << dump_log()
             << " conflict " << conflict << " last op " << last_op_;
    }
    if (!engine_.check()) return;
    // The two maps together check a one-to-one match. If the engine had split a naive class, one
    // class would meet two representatives; if it had merged two, one representative would meet
    // two classes.
    std::map<int, const Term_*> rep_of_class;
    std::map<const Term_*, int> class_of_rep;
    for (const Term_* t : naive_.terms()) {
      const Term_* rep = engine_.get_representative(t);
      ASSERT_NE(rep, nullptr) << "engine does not know " << t->to_str();
      const int cls = naive_.class_of(t);
      auto [a, fresh_a] = rep_of_class.emplace(cls, rep);
      auto [b, fresh_b] = class_of_rep.emplace(rep, cls);
      ASSERT_EQ(a->second, rep) << t->to_str() << " is split from its class";
      ASSERT_EQ(b->second, cls) << t->to_str() << " is merged with another class";
    }
    // Nothing else is known to the engine.
    std::set<const Term_*> naive_terms(naive_.terms().begin(), naive_.terms().end());
    // Covers the uninterpreted and integer terms of the vocabulary, told or not, so a term the
    // engine has kept after it was undone is noticed as well.
    std::vector<const Term_*> all = u_;
    all.insert(all.end(), ints_.begin(), ints_.end());
    for (const Term_* t : all) {
      EXPECT_EQ(engine_.find_node(t) != nullptr, naive_terms.count(t) != 0) << t->to_str();
    }
  }

  std::mt19937 rng_;
  Config config_;
  // The engine and the naive model both use `tm` of the base class, which is constructed before
  // these members and destroyed after them.
  Solver engine_{&tm};
  Naive naive_;
  std::size_t base_size_ = 0;
  std::vector<LogEntry> log_;
  std::vector<Implied> implied_;
  std::string last_op_;
  Terms u_;
  Terms ints_;
  Terms bools_;
};

class EngineAgainstNaive : public ::testing::TestWithParam<Config> {};

TEST_P(EngineAgainstNaive, RandomSequences) {
  // A failed ASSERT leaves just the helper it stands in, so the loop asks HasFailure() to stop.
  // The trace names the seed to run again.
  for (unsigned seed = 1; seed <= 40 && !HasFailure(); ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    RandomRun run(seed, GetParam());
    run.run(300);
  }
}

// Covers the four combinations of the two flags.
INSTANTIATE_TEST_SUITE_P(Configs, EngineAgainstNaive,
                         ::testing::Values(Config{false, true}, Config{true, true},
                                           Config{false, false}, Config{true, false}),
                         [](const ::testing::TestParamInfo<Config>& info) {
                           // Builds a distinct name for each combination, such as "ProofsKeepTold"
                           // or "NoProofsForget"; test names must be unique.
                           return std::string(info.param.proofs ? "Proofs" : "NoProofs") +
                                  (info.param.keep_told ? "KeepTold" : "Forget");
                         });

}  // namespace
