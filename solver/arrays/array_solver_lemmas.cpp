// The lemma generators of the weak-equivalence engine: write, constant-array,
// read-over-write (path search and frugal one-step instances) and
// extensionality lemmas, and the weak-equivalence relation they rely on.
#include <algorithm>
#include <deque>

#include "solver/arrays/array_model.hpp"
#include "solver/arrays/array_proof.hpp"
#include "solver/arrays/array_solver.hpp"
#include "solver/base/logger.hpp"
#include "solver/base/termination_test.hpp"
#include "solver/euf/euf_proof.hpp"
#include "solver/euf/euf_solver.hpp"
#include "solver/preprocessing/polarity_checker.hpp"
#include "solver/classifiers/classifier.hpp"
#include "solver/simplification/term_simplifications.hpp"
#include "solver/terms/interface_eq_simplifier.hpp"
#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk::arr {

namespace {

auto first_of = [](const auto& e) { return e.first; };
auto itself = [](const Term_* t) { return t; };

// The clause literal that denies an explanation atom: explanations hold
// asserted atoms, a negated one as not(atom).
TheoryLit denial(const TermManager* mgr, const Term_* reason) {
  if (reason->get_symbol() == mgr->not_symbol) return TheoryLit(reason->get_child(0), false);
  return TheoryLit(reason, true);
}

}  // namespace

// ---- Lemma builders ------------------------------------------------------------

Solver::Lemma Solver::write_lemma(const Term_* w, const Term_* i) {
  Lemma l;
  l.lits.push_back(TheoryLit(make_same(mgr_, make_read(mgr_, w, i), w->get_child(2))));
  l.term = w;
  if (proofs()) l.proof = new WriteProof(w, i);
  ++num_write_lemmas_;
  return l;
}

Solver::Lemma Solver::const_lemma(const Term_* e1, const Term_* e2) {
  Lemma l;
  if (e1 != mgr_->true_term) l.lits.push_back(TheoryLit(e1, true));
  if (e2 != mgr_->false_term) l.lits.push_back(TheoryLit(e2));
  if (proofs()) l.proof = new ConstProof(e1, e2);
  ++num_const_lemmas_;
  return l;
}

const Term_* Solver::ext_index(const ExtLemma& p) {
  auto it = ext_indices_.find(p);
  if (it != ext_indices_.end()) return it->second;
  const Type* index = nullptr;
  mgr_->is_array_type(TermManager::sort_of(p.first), &index, nullptr);
  // Named after the equality of the pair (which may have folded to a
  // constant, so the cache is keyed by the pair). A leading full stop is a
  // prefix users cannot declare, and the unique symbol never clashes with
  // an earlier one of another sort.
  const Term_* eq = make_same(mgr_, p.first, p.second);
  const Term_* k =
      mgr_->make_constant(mgr_->make_unique_symbol(".idx" + std::to_string(eq->get_id()), index));
  ext_indices_[p] = k;
  return k;
}

Solver::Lemma Solver::ext_lemma(const ExtLemma& p) {
  Lemma l;
  const Term_* eq = make_same(mgr_, p.first, p.second);
  const Type* index = nullptr;
  mgr_->is_array_type(TermManager::sort_of(p.first), &index, nullptr);
  if (index == mgr_->bool_type) {
    // Two indices only: arrays that differ differ at true or at false. A
    // fresh Boolean index would be a truth value the equality engine never
    // learns, its reads never met with those at true and false.
    if (eq != mgr_->false_term) l.lits.push_back(TheoryLit(eq));
    for (const Term_* k : {mgr_->true_term, mgr_->false_term}) {
      const Term_* second_read = make_read(mgr_, p.second, k);
      const Term_* reads = make_same(mgr_, make_read(mgr_, p.first, k), second_read);
      if (reads != mgr_->true_term) l.lits.push_back(TheoryLit(reads, true));
    }
    l.term = eq;
    if (proofs()) throw Exception("Arrays over Bool indices are not supported with proofs", true);
    ++num_ext_lemmas_;
    return l;
  }
  const Term_* k = ext_index(p);
  if (eq != mgr_->false_term) l.lits.push_back(TheoryLit(eq));
  const Term_* second_read = make_read(mgr_, p.second, k);
  const Term_* reads = make_same(mgr_, make_read(mgr_, p.first, k), second_read);
  if (reads != mgr_->true_term) l.lits.push_back(TheoryLit(reads, true));
  l.term = eq;
  if (proofs()) l.proof = new ExtProof(p.first, p.second, k);
  ++num_ext_lemmas_;
  return l;
}

Solver::Lemma Solver::row_lemma(const Term_* w, const Term_* j) {
  Lemma l;
  l.lits.push_back(TheoryLit(make_same(mgr_, j, w->get_child(1))));
  const Term_* written_read = make_read(mgr_, w, j);
  l.lits.push_back(
      TheoryLit(make_same(mgr_, make_read(mgr_, w->get_child(0), j), written_read)));
  l.term = make_read(mgr_, w, j);
  if (proofs()) l.proof = new RoWProof(l.lits);
  ++num_row_lemmas_;
  return l;
}

void Solver::push_split_lemma(Lemma&& l) {
  if (l.proof != nullptr) {
    // A proof step stands for one clause of equalities; the clauses over
    // truth values have none.
    l.proof->release();
    throw Exception("Arrays over Bool indices or elements are not supported with proofs", true);
  }
  std::vector<std::vector<TheoryLit>> clauses;
  split_formula_literals(mgr_, std::move(l.lits), clauses);
  for (std::vector<TheoryLit>& c : clauses) {
    Lemma split;
    split.lits = std::move(c);
    split.term = l.term;
    lemmas_.push_back(std::move(split));
  }
}

// ---- Write and constant-array lemmas ---------------------------------------------

bool Solver::generate_write_lemmas() {
  poll();
  bool any = false;
  std::vector<const Term_*> writes;
  sorted_keys(write_terms_, first_of, writes);
  for (const Term_* w : writes) {
    if (!write_lemma_terms_.insert(w).second) continue;
    push_lemma(write_lemma(w, w->get_child(1)));
    any = true;
  }
  return any;
}

bool Solver::generate_const_lemmas() {
  poll();
  if (const_arrays_.empty()) return false;
  bool any = false;
  std::vector<const Term_*> consts;
  sorted_keys(const_arrays_, first_of, consts);
  std::vector<const Term_*> members;
  std::vector<const Term_*> reads;
  for (const Term_* k : consts) {
    const Term_* v = k->get_child(0);
    const Term_* rv = rep(v);
    class_members(k, members);
    for (const Term_* t : members) {
      if (t == k) continue;
      reads_on(t, reads);
      for (const Term_* rd : reads) {
        if (rep(rd) == rv) continue;
        const Term_* e2 = make_same(mgr_, v, rd);
        const Term_* e1 = make_interface_equality(mgr_, k, t);
        if (!local_pair(e1, e2)) continue;
        push_lemma(const_lemma(e1, e2));
        any = true;
      }
    }
  }
  std::vector<const Term_*> bases;
  sorted_keys(const_base_, first_of, bases);
  for (const Term_* t : bases) {
    const Term_* k = const_base_.find(t)->second;
    const Term_* v = k->get_child(0);
    const Term_* rv = rep(v);
    class_members(t, members);
    for (const Term_* u : members) {
      if (u == t) continue;
      auto other = const_base_.find(u);
      if (other == const_base_.end()) continue;
      const Term_* x = other->second->get_child(0);
      if (rep(x) == rv) continue;
      // Writes that may name every index leave the two constant arrays read
      // nowhere: the joined search reads them at every index instead.
      if (chains_may_cover(mgr_, t, u)) continue;
      const Term_* e2 = make_same(mgr_, v, x);
      const Term_* e1 = make_interface_equality(mgr_, t, u);
      if (!local_pair(e1, e2)) continue;
      push_lemma(const_lemma(e1, e2));
      any = true;
    }
  }
  return any || generate_joined_const_lemma();
}

// One clause per check, or the read-over-write instances that read joined
// constant arrays at every index of a small index sort. The clause is a
// lemma of paths through writes and equalities, as a read-over-write path
// lemma is, and its proof is its clause as theirs is. While only lemmas
// inside one interpolation group are allowed, none is made (the clause
// spans the whole path), as no extensionality lemma is.
bool Solver::generate_joined_const_lemma() {
  if (const_arrays_.size() < 2 || only_local_lemmas_) return false;
  std::vector<const Term_*> consts;
  sorted_keys(const_arrays_, first_of, consts);
  JoinedConsts found;
  const bool any = joined_const_lemmas(
      mgr_, *euf_, consts,
      [this](const Term_* t, std::vector<const Term_*>& out) {
        const std::vector<const Term_*>* on = listed(writes_by_id_, t);
        if (on == nullptr) {
          out.clear();
        } else {
          out.assign(on->begin(), on->end());
        }
      },
      [this](const Term_* w, const Term_* c) { return row_instantiated(w, c); }, found);
  if (!any) return false;
  if (!found.clause.empty()) {
    ++num_const_lemmas_;
    Lemma l;
    l.lits = std::move(found.clause);
    if (proofs()) l.proof = new RoWProof(l.lits);
    push_lemma(std::move(l));
    return true;
  }
  for (const auto& [w, c] : found.instances) {
    Lemma l = row_lemma(w, c);
    frugal_row_terms_.insert(l.term);
    push_lemma(std::move(l));
  }
  return true;
}

// A read-over-write instance is made once (the frugal instances of mode 2
// share the record) until its lemma is retracted.
bool Solver::row_instantiated(const Term_* w, const Term_* c) {
  return frugal_row_terms_.find(make_read(mgr_, w, c)) != frugal_row_terms_.end();
}

namespace {

// The finite size of the index sort of array term t; 0 for the sorts whose
// arrays are never written at every index.
std::uint64_t index_size(const TermManager* mgr, const Term_* t) {
  const Type* index = nullptr;
  mgr->is_array_type(TermManager::sort_of(t), &index, nullptr);
  return termsimpl::finite_sort_size(mgr, index);
}

}  // namespace

bool chains_may_cover(TermManager* mgr, const Term_* t, const Term_* u) {
  const std::uint64_t size = index_size(mgr, t);
  if (size == 0) return false;
  hsh::HashSet<const Term_*> indices;
  for (const Term_* x : {t, u}) {
    for (; mgr->is_array_write(x->get_symbol(), nullptr, nullptr); x = x->get_child(0)) {
      indices.insert(x->get_child(1));
      if (indices.size() >= size) return true;
    }
  }
  return false;
}

bool joined_const_lemmas(TermManager* mgr, euf::Solver& classes,
                         const std::vector<const Term_*>& consts,
                         const std::function<void(const Term_*, std::vector<const Term_*>&)>& writes_over,
                         const std::function<bool(const Term_*, const Term_*)>& instantiated,
                         JoinedConsts& out) {
  out.clause.clear();
  out.instances.clear();
  // The constant arrays whose part of the arrays was searched already.
  hsh::HashSet<const Term_*> done;
  // Per search: each reached term's writes from the start, its predecessor
  // and whether the step was an equality (true) or a write (false).
  struct Reached {
    std::size_t writes;
    const Term_* from;
    bool equality;
  };
  hsh::HashMap<const Term_*, Reached> reached;
  hsh::HashSet<const Term_*> expanded;
  std::deque<const Term_*> queue;
  std::vector<const Term_*> members;
  std::vector<const Term_*> writes;
  std::vector<const Term_*> joined_writes;
  std::vector<const Term_*> values;
  hsh::HashSet<const Term_*> path_indices;
  auto rep = [&classes](const Term_* t) {
    const Term_* r = classes.get_representative(t);
    return r != nullptr ? r : t;
  };
  for (const Term_* k : consts) {
    if (done.find(k) != done.end()) continue;
    const Type* index = nullptr;
    mgr->is_array_type(TermManager::sort_of(k), &index, nullptr);
    const std::uint64_t size = termsimpl::finite_sort_size(mgr, index);
    // Declared sorts may have any number of values: left alone.
    if (size == 0 && index != mgr->int_type && index != mgr->real_type) continue;
    const Term_* rv = rep(k->get_child(0));
    reached.clear();
    expanded.clear();
    joined_writes.clear();
    std::size_t covering = 0;  // index terms of the first path that may cover the sort
    reached.insert({k, {0, nullptr, true}});
    queue.assign(1, k);
    // Equality steps go to the front and write steps to the back, so terms
    // leave the queue by the number of writes from k.
    while (!queue.empty()) {
      const Term_* t = queue.front();
      queue.pop_front();
      if (!expanded.insert(t).second) continue;
      const Reached at = reached.find(t)->second;
      const bool is_const = mgr->is_array_const(t->get_symbol(), nullptr, nullptr);
      if (is_const) done.insert(t);
      if (mgr->is_array_write(t->get_symbol(), nullptr, nullptr)) joined_writes.push_back(t);
      if (t != k && is_const && rep(t->get_child(0)) != rv) {
        path_indices.clear();
        for (const Term_* u = t; u != k;) {
          const Reached& step = reached.find(u)->second;
          if (!step.equality) {
            // A write step joins a write and its base, in either direction.
            const Term_* w = mgr->is_array_write(u->get_symbol(), nullptr, nullptr) &&
                                     u->get_child(0) == step.from
                                 ? u
                                 : step.from;
            path_indices.insert(w->get_child(1));
          }
          u = step.from;
        }
        if (size == 0 || path_indices.size() < size) {
          for (const Term_* u = t; u != k;) {
            const Reached& step = reached.find(u)->second;
            if (step.equality) {
              const Term_* e = make_interface_equality(mgr, step.from, u);
              if (e != mgr->true_term) out.clause.push_back(TheoryLit(e, true));
            }
            u = step.from;
          }
          out.clause.push_back(TheoryLit(make_same(mgr, k->get_child(0), t->get_child(0))));
          return true;
        } else if (covering == 0) {
          covering = path_indices.size();
        }
      }
      auto reach = [&](const Term_* u, bool equality) {
        const std::size_t n = at.writes + (equality ? 0 : 1);
        auto [it, fresh] = reached.insert({u, {n, t, equality}});
        if (!fresh) {
          if (it->second.writes <= n) return;
          it->second = {n, t, equality};
        }
        if (equality) {
          queue.push_front(u);
        } else {
          queue.push_back(u);
        }
      };
      classes.get_congruence_class(t, members);
      for (const Term_* u : members) reach(u, true);
      writes_over(t, writes);
      if (mgr->is_array_write(t->get_symbol(), nullptr, nullptr)) writes.push_back(t->get_child(0));
      for (const Term_* u : writes) reach(u, false);
    }
    if (covering == 0 || !termsimpl::finite_sort_values(mgr, index, covering, values)) continue;
    std::sort(joined_writes.begin(), joined_writes.end(),
              [](const Term_* x, const Term_* y) { return x->get_id() < y->get_id(); });
    for (const Term_* w : joined_writes) {
      for (const Term_* c : values) {
        if (make_same(mgr, c, w->get_child(1)) == mgr->true_term || instantiated(w, c)) continue;
        out.instances.emplace_back(w, c);
      }
    }
    if (!out.instances.empty()) return true;
  }
  return false;
}

// ---- Weak equivalence ----------------------------------------------------------

void Solver::compute_bowtie_relation() {
  bowtie_rep_.clear();
  std::vector<const Term_*> reps;
  euf_->get_all_representatives(reps);
  hsh::HashMap<const Term_*, std::vector<const Term_*>> members;
  for (const Term_* t : reps) {
    std::vector<const Term_*>& m = members[t];
    euf_->get_congruence_class(t, m);
    for (const Term_* y : m) bowtie_rep_[y] = t;
  }
  std::vector<const Term_*> writes;
  sorted_keys(write_terms_, first_of, writes);
  for (const Term_* w : writes) {
    auto fb = bowtie_rep_.find(w->get_child(0));
    auto fw = bowtie_rep_.find(w);
    if (fb == bowtie_rep_.end() || fw == bowtie_rep_.end()) continue;
    const Term_* rb = fb->second;
    const Term_* rw = fw->second;
    if (rb == rw) continue;
    std::vector<const Term_*>& sb = members[rb];
    std::vector<const Term_*>& sw = members[rw];
    // Smaller class joins the larger; on a tie the base's class stays.
    const bool into_base = sw.size() <= sb.size();
    std::vector<const Term_*>& from = into_base ? sw : sb;
    std::vector<const Term_*>& to = into_base ? sb : sw;
    const Term_* target = into_base ? rb : rw;
    for (const Term_* y : from) {
      bowtie_rep_[y] = target;
      to.push_back(y);
    }
    from.clear();
  }
}

const Term_* Solver::bowtie_representative(const Term_* t) const {
  auto it = bowtie_rep_.find(t);
  return it != bowtie_rep_.end() ? it->second : t;
}

// ---- Read-over-write lemmas, mode 0 ----------------------------------------------

namespace {

// Opens a round of read searches and closes it on every way out, so no
// later search reads classes that have moved since.
class ReadRound {
 public:
  ReadRound(bool& on, hsh::HashMap<const Term_*, std::size_t>& of, std::size_t& used)
      : on_(on), of_(of), used_(used) {
    open();
  }
  ~ReadRound() { open(); on_ = false; }
  ReadRound(const ReadRound&) = delete;
  ReadRound& operator=(const ReadRound&) = delete;

 private:
  void open() {
    on_ = true;
    of_.clear();
    used_ = 0;
  }
  bool& on_;
  hsh::HashMap<const Term_*, std::size_t>& of_;
  std::size_t& used_;
};

}  // namespace

bool Solver::generate_row_lemmas() {
  if (array_terms_.empty()) return false;
  bool any = false;
  std::vector<const Term_*> reads;
  sorted_keys(read_terms_, itself, reads);
  // Queuing a lemma moves no class, so the reads of one pass share the
  // classes' lists.
  const ReadRound round(read_round_, read_node_of_, read_nodes_used_);
  for (const Term_* r : reads) {
    if (check_propagate_read(r)) continue;
    any = true;
    if (config_->lazy_lemmas) return true;
  }
  return any;
}

std::size_t Solver::read_node(const Term_* x) {
  auto [it, made] = read_node_of_.insert({x, read_nodes_used_});
  if (!made) return it->second;
  if (read_nodes_used_ == read_nodes_.size()) read_nodes_.emplace_back();
  ReadNode& node = read_nodes_[read_nodes_used_];
  node.term = x;
  node.checks.clear();
  node.edges.clear();
  node.reached = 0;
  std::vector<const Term_*>& members = members_;
  class_members(x, members);
  std::sort(members.begin(), members.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  for (const Term_* y : members) {
    if (const std::vector<const Term_*>* reads = listed(reads_by_id_, y)) {
      for (const Term_* r2 : *reads) {
        const Term_* i2 = rep(r2->get_child(1));
        const Term_* v2 = rep(r2);
        node.checks.push_back({r2, i2, v2});
      }
    }
    if (const_arrays_.contains(y)) node.checks.push_back({y, nullptr, rep(y->get_child(0))});
  }
  const std::size_t none = static_cast<std::size_t>(-1);
  for (const Term_* z : members) {
    if (write_terms_.contains(z)) {
      const Term_* rb = rep(z->get_child(0));
      const Term_* rj = rep(z->get_child(1));
      node.edges.push_back({rb, rj, WriteEdge{x, z, true}, none});
    }
    const std::vector<const Term_*>* writes = listed(writes_by_id_, z);
    if (writes == nullptr) continue;
    for (const Term_* w2 : *writes) {
      const Term_* rw = rep(w2);
      const Term_* rj2 = rep(w2->get_child(1));
      node.edges.push_back({rw, rj2, WriteEdge{x, w2, false}, none});
    }
  }
  return read_nodes_used_++;
}

// The search of search_read (not recording, no trace) over the round's
// class lists: the same classes, candidates and edges in the same order.
// The path to a class is kept in its node; read_paths_ gets the one path a
// lemma follows.
bool Solver::search_read_in_round(const Term_* r) {
  const Term_* ri = rep(r->get_child(1));
  const Term_* rr = rep(r);
  const std::uint64_t search = ++read_searches_;
  std::vector<std::size_t>& queue = read_node_queue_;
  queue.clear();
  {
    const std::size_t start = read_node(rep(r->get_child(0)));
    read_nodes_[start].reached = search;
    read_nodes_[start].via = WriteEdge{};
    queue.push_back(start);
  }
  const std::size_t none = static_cast<std::size_t>(-1);
  for (std::size_t head = 0; head < queue.size(); ++head) {
    // read_node may grow the list: nodes are held by index across calls.
    const std::size_t k = queue[head];
    if (head != 0) {
      for (std::size_t c = 0; c < read_nodes_[k].checks.size(); ++c) {
        const ReadNodeCheck chk = read_nodes_[k].checks[c];
        if (chk.index != nullptr ? (chk.index != ri || chk.value == rr) : chk.value == rr)
          continue;
        read_paths_.clear();
        for (std::size_t t = k; read_nodes_[t].via.from != nullptr;
             t = read_node(read_nodes_[t].via.from)) {
          read_paths_[read_nodes_[t].term] = read_nodes_[t].via;
        }
        if (add_row_lemma(read_nodes_[k].term, chk.term, r)) return false;
      }
    }
    for (std::size_t e = 0; e < read_nodes_[k].edges.size(); ++e) {
      if (read_nodes_[k].edges[e].index == ri) continue;
      std::size_t to = read_nodes_[k].edges[e].to_node;
      if (to == none) {
        to = read_node(read_nodes_[k].edges[e].to);
        read_nodes_[k].edges[e].to_node = to;
      }
      if (read_nodes_[to].reached == search) continue;
      read_nodes_[to].reached = search;
      read_nodes_[to].via = read_nodes_[k].edges[e].edge;
      queue.push_back(to);
    }
  }
  return true;
}

bool Solver::search_read(const Term_* r, bool record) {
  if (!record) poll();
  const bool trace = !record && logger_->section_enabled("ARR") && logger_->get_verbosity() >= 4;
  if (read_round_ && !record && !trace) return search_read_in_round(r);
  const Term_* ri = rep(r->get_child(1));
  const Term_* rr = rep(r);
  const Term_* ra = rep(r->get_child(0));
  read_queue_.clear();
  read_paths_.clear();
  read_paths_[ra] = WriteEdge{};
  read_queue_.push_back(ra);
  bool first = true;
  std::vector<const Term_*>& members = members_;
  // The search's trace is the check's: recording reads for the model is
  // silent. The search runs for every read at every complete check, so
  // whether the trace is written is asked once, not per line.
  while (!read_queue_.empty()) {
    const Term_* x = read_queue_.front();
    read_queue_.pop_front();
    if (record) model_builder_->add_read(r, x);
    class_members(x, members);
    std::sort(members.begin(), members.end(),
              [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
    if (!first && !record) {
      if (trace) log(5) << "  checking class of: " << outshallowterm(mgr_, x) << endlog;
      for (const Term_* y : members) {
        if (trace) log(5) << "    looking at: " << outshallowterm(mgr_, y) << endlog;
        if (const std::vector<const Term_*>* reads = listed(reads_by_id_, y)) {
          for (const Term_* r2 : *reads) {
            const Term_* i2 = rep(r2->get_child(1));
            if (trace) {
              log(5) << "      found read: " << outshallowterm(mgr_, r2)
                     << " on index: " << outshallowterm(mgr_, i2) << endlog;
            }
            if (i2 != ri || rep(r2) == rr) continue;
            if (trace) log(4) << "conflict on index: " << outshallowterm(mgr_, ri) << endlog;
            if (add_row_lemma(x, r2, r)) return false;
          }
        }
        if (const_arrays_.contains(y) && rep(y->get_child(0)) != rr) {
          if (trace) log(4) << "conflict on const: " << outshallowterm(mgr_, y) << endlog;
          if (add_row_lemma(x, y, r)) return false;
        }
      }
    }
    if (trace) log(5) << "  propagating the read" << endlog;
    for (const Term_* z : members) {
      if (trace) log(5) << "    looking at: " << outshallowterm(mgr_, z) << endlog;
      if (write_terms_.contains(z)) {
        const Term_* rb = rep(z->get_child(0));
        const Term_* rj = rep(z->get_child(1));
        if (trace) {
          log(5) << "      found: " << outshallowterm(mgr_, rb) << " -> " << outshallowterm(mgr_, rj)
                 << endlog;
        }
        if (rj != ri && read_paths_.find(rb) == read_paths_.end()) {
          read_paths_[rb] = WriteEdge{x, z, true};
          read_queue_.push_back(rb);
          if (trace) log(5) << "       propagating" << endlog;
        }
      }
      const std::vector<const Term_*>* writes = listed(writes_by_id_, z);
      if (writes == nullptr) continue;
      for (const Term_* w2 : *writes) {
        const Term_* rw = rep(w2);
        const Term_* rj2 = rep(w2->get_child(1));
        if (trace) {
          log(5) << "      found: " << outshallowterm(mgr_, rw) << " -> "
                 << outshallowterm(mgr_, rj2) << endlog;
        }
        if (rj2 != ri && read_paths_.find(rw) == read_paths_.end()) {
          read_paths_[rw] = WriteEdge{x, w2, false};
          read_queue_.push_back(rw);
          if (trace) log(5) << "       propagating" << endlog;
        }
      }
    }
    first = false;
  }
  return true;
}

bool Solver::check_propagate_read(const Term_* r) {
  log(4) << "propagating read: " << outshallowterm(mgr_, r) << endlog;
  return search_read(r, false);
}

void Solver::record_reads_of(const Term_* r) { search_read(r, true); }

void Solver::get_congruence_reason(const Term_* s, const Term_* t, std::vector<const Term_*>& out) {
  if (s == t) return;
  proof::Proof* p = euf_->get_congruence_reason(s, t, out);
  if (p != nullptr) p->release();
}

bool Solver::compatible(const Term_* a, const Term_* b) const {
  return classifier_ != nullptr && classifier_->are_compatible(a, b, false);
}

bool Solver::local_pair(const Term_* a, const Term_* b) const {
  return !only_local_lemmas_ || compatible(a, b);
}

bool Solver::are_local_compatible(const Term_* t1, const Term_* t2, const Term_** o2) {
  if (o2 != nullptr) *o2 = t2;
  if (!only_local_lemmas_ || compatible(t1, t2)) return true;
  if (o2 == nullptr) return false;
  // Scratch of its own: the read search holds `members_` while it calls here.
  std::vector<const Term_*> members;
  class_members(t2, members);
  for (const Term_* t3 : members) {
    if (t3 != t2 && compatible(t1, t3)) {
      *o2 = t3;
      return true;
    }
  }
  return false;
}

bool Solver::are_local_compatible(const Term_* t1, const Term_* t2, const Term_** o1,
                                  const Term_** o2) {
  *o1 = t1;
  *o2 = t2;
  if (!only_local_lemmas_ || compatible(t1, t2)) return true;
  if (are_local_compatible(t1, t2, o2)) return true;
  std::vector<const Term_*> ones;
  std::vector<const Term_*> twos;
  class_members(t1, ones);
  class_members(t2, twos);
  for (const Term_* t3 : ones) {
    if (t3 == t1) continue;
    if (compatible(t3, t2)) {
      *o1 = t3;
      return true;
    }
    for (const Term_* t4 : twos) {
      if (t4 != t2 && compatible(t3, t4)) {
        *o1 = t3;
        *o2 = t4;
        return true;
      }
    }
  }
  *o1 = t1;
  *o2 = t2;
  return false;
}

bool Solver::false_at_root(const Term_* eq) const {
  // The conclusion holds only given the level-0 literals: while
  // interpolating or building proofs the literal stays in the clause.
  return root_facts_ != nullptr && !proofs() && !only_local_lemmas_ &&
         root_facts_->refuted_at_root(eq);
}

bool Solver::add_row_lemma(const Term_* x, const Term_* s, const Term_* r) {
  const bool from_const = is_const(s);
  const Term_* a = r->get_child(0);
  const Term_* i = r->get_child(1);
  // While interpolating, each side of the conclusion and of every index
  // equality may stand in for an EUF-equal term that shares a group with
  // the other side; the congruence reasons below link them back.
  const Term_* o1 = from_const ? s->get_child(0) : s;
  const Term_* o2 = r;
  if (from_const) {
    if (!are_local_compatible(s, r, &o2)) return false;
  } else if (!are_local_compatible(s, r, &o1, &o2)) {
    return false;
  }
  Lemma l;
  l.lits.push_back(TheoryLit(make_same(mgr_, o1, o2)));
  reason_eqs_.clear();
  index_eqs_.clear();
  const Term_* c = from_const ? i : s->get_child(1);
  const Term_* s0 = from_const ? s : s->get_child(0);
  get_congruence_reason(s0, x, reason_eqs_);
  get_congruence_reason(r, o2, reason_eqs_);
  if (!from_const) {
    get_congruence_reason(s, o1, reason_eqs_);
    get_congruence_reason(c, i, reason_eqs_);
  }
  const Term_* t = x;
  for (;;) {
    const WriteEdge e = read_paths_[t];
    if (e.from == nullptr) break;
    const Term_* w = e.write;
    const Term_* jw = w->get_child(1);
    const Term_* p1 = c;
    const Term_* p2 = jw;
    if (!are_local_compatible(c, jw, &p1, &p2)) return false;
    const Term_* ieq = make_same(mgr_, p1, p2);
    if (ieq != mgr_->false_term && !false_at_root(ieq)) index_eqs_.push_back(ieq);
    get_congruence_reason(c, p1, reason_eqs_);
    get_congruence_reason(jw, p2, reason_eqs_);
    if (e.down) {
      get_congruence_reason(t, w->get_child(0), reason_eqs_);
      get_congruence_reason(e.from, w, reason_eqs_);
    } else {
      get_congruence_reason(t, w, reason_eqs_);
      get_congruence_reason(e.from, w->get_child(0), reason_eqs_);
    }
    t = e.from;
  }
  get_congruence_reason(t, a, reason_eqs_);
  for (const Term_* q : reason_eqs_) l.lits.push_back(denial(mgr_, q));
  for (const Term_* q : index_eqs_) l.lits.push_back(TheoryLit(q));
  if (proofs()) l.proof = new RoWProof(l.lits);
  push_lemma(std::move(l));
  ++num_row_lemmas_;
  return true;
}

// ---- Read-over-write lemmas, mode 2 ----------------------------------------------

bool Solver::generate_row_lemmas_frugal() {
  if (array_terms_.empty()) return false;
  TermSet done;
  for (const Term_* rc : frugal_row_terms_) {
    const Term_* c = euf_->get_representative(rc->get_child(1));
    done.insert(make_read(mgr_, rc->get_child(0), c != nullptr ? c : rc->get_child(1)));
  }
  bool any = false;
  std::vector<const Term_*> writes;
  sorted_keys(write_terms_, first_of, writes);
  for (const Term_* w : writes) {
    poll();
    any = frugal_step(w, w->get_child(0), done) || any;
    any = frugal_step(w, w, done) || any;
  }
  return any;
}

bool Solver::frugal_step(const Term_* w, const Term_* x, TermSet& done) {
  bool any = false;
  std::vector<const Term_*> members;
  std::vector<const Term_*> reads;
  class_members(x, members);
  std::sort(members.begin(), members.end(),
            [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); });
  for (const Term_* y : members) {
    reads_on(y, reads);
    for (const Term_* rd : reads) {
      const Term_* c = euf_->get_representative(rd->get_child(1));
      if (c == nullptr || c == w->get_child(1)) continue;
      // While interpolating, the instance is taken at a member of the index
      // class that shares a group with the write.
      if (!local_pair(w, c)) {
        c = local_member(w, c);
        if (c == nullptr) continue;
      }
      if (!done.insert(make_read(mgr_, w, c)).second) continue;
      Lemma l = row_lemma(w, c);
      frugal_row_terms_.insert(l.term);
      push_lemma(std::move(l));
      any = true;
    }
  }
  return any;
}

const Term_* Solver::local_member(const Term_* w, const Term_* c) {
  std::vector<const Term_*> others;
  class_members(c, others);
  for (const Term_* f : others) {
    if (f != c && compatible(w, f)) return f;
  }
  return nullptr;
}

// ---- Extensionality --------------------------------------------------------------

bool Solver::generate_ext_lemmas() {
  poll();
  if (array_terms_.empty() || only_local_lemmas_) return false;
  compute_bowtie_relation();
  hsh::HashSet<ExtLemma, ExtLemmaHash> seen;
  for (const ExtLemma& p : ext_lemma_pairs_) {
    ExtLemma q{rep(p.first), rep(p.second)};
    if (q.second->get_id() < q.first->get_id()) std::swap(q.first, q.second);
    seen.insert(q);
  }
  if (ext_pass(seen, false)) return true;
  return ext_pass(seen, true);
}

bool Solver::ext_pass(hsh::HashSet<ExtLemma, ExtLemmaHash>& seen, bool wide) {
  const bool limited = config_->lazy_lemmas && config_->max_ext_lemmas != 0;
  const std::size_t bound = static_cast<std::size_t>(config_->max_ext_lemmas);
  std::size_t n = 0;
  if (config_->enable_ext_arg) {
    array_args_by_rep_.clear();
    std::vector<const Term_*> args;
    sorted_keys(array_args_, first_of, args);
    std::vector<const Term_*> apps;
    for (const Term_* x : args) {
      const ArgMap& m = array_args_.find(x)->second;
      sorted_keys(m, first_of, apps);
      ArgMap& target = array_args_by_rep_[rep(x)];
      for (const Term_* f : apps) {
        if (target.find(f) == target.end()) target[f] = m.find(f)->second;
      }
    }
  }
  std::vector<const Term_*> arrays;
  sorted_keys(array_terms_, first_of, arrays);
  for (std::size_t pi = 0; pi < arrays.size(); ++pi) {
    poll();
    const Term_* p = arrays[pi];
    for (std::size_t qi = pi + 1; qi < arrays.size(); ++qi) {
      const Term_* q = arrays[qi];
      if (TermManager::sort_of(p) != TermManager::sort_of(q)) continue;
      ExtLemma pair{rep(p), rep(q)};
      if (pair.second->get_id() < pair.first->get_id()) std::swap(pair.first, pair.second);
      const Term_* r1 = pair.first;
      const Term_* r2 = pair.second;
      if (bowtie_representative(r1) != bowtie_representative(r2)) {
        if (!wide) continue;
        const Type* index = nullptr;
        mgr_->is_array_type(TermManager::sort_of(r1), &index, nullptr);
        if (!mgr_->is_finite_domain_type(index, nullptr) && model_computer_ == nullptr) continue;
      }
      if (!seen.insert(pair).second) continue;
      if (config_->enable_witness && find_witness(r1, r2)) continue;
      if (euf_->unmergeable_terms(r1, r2)) {
        if (!can_ignore_ext_lemma(r1, r2)) {
          ext_lemma_pairs_.insert(pair);
          push_lemma(ext_lemma(pair));
          ++n;
        }
      } else if (r1 != r2 && check_ext_arg_condition(r1, r2)) {
        ext_lemma_pairs_.insert(pair);
        push_lemma(ext_lemma(pair));
        if (limited && n >= bound) return true;
        ++n;
      }
    }
  }
  return n != 0;
}

bool Solver::find_witness(const Term_* r1, const Term_* r2) {
  std::vector<const Term_*> members;
  std::vector<const Term_*> reads;
  std::vector<const Term_*> set1;
  std::vector<const Term_*> set2;
  log(5) << "find_witness: for a=" << outshallowterm(mgr_, r1) << endlog;
  class_members(r1, members);
  for (const Term_* m : members) {
    reads_on(m, reads);
    set1.insert(set1.end(), reads.begin(), reads.end());
  }
  log(5) << "find_witness: for b=" << outshallowterm(mgr_, r2) << endlog;
  class_members(r2, members);
  for (const Term_* m : members) {
    reads_on(m, reads);
    set2.insert(set2.end(), reads.begin(), reads.end());
  }
  auto by_id = [](const Term_* a, const Term_* b) { return a->get_id() < b->get_id(); };
  std::sort(set1.begin(), set1.end(), by_id);
  set1.erase(std::unique(set1.begin(), set1.end()), set1.end());
  std::sort(set2.begin(), set2.end(), by_id);
  set2.erase(std::unique(set2.begin(), set2.end()), set2.end());
  const bool found = have_different_elem(set1, set2, bowtie_representative(r1));
  if (found) {
    log(5) << "find_witness: " << "Unmergeable indices prevented an instantiation." << endlog;
  }
  return found;
}

bool Solver::have_different_elem(const std::vector<const Term_*>& r1,
                                 const std::vector<const Term_*>& r2, const Term_* w) {
  poll();
  if (!logger_->section_enabled("ARR") || logger_->get_verbosity() < 5) {
    return have_different_elem_untraced(r1, r2, w);
  }
  for (const Term_* x : r1) {
    const Term_* ix = rep(x->get_child(1));
    for (const Term_* y : r2) {
      const Term_* iy = rep(y->get_child(1));
      log(5) << "unmergeable_indicies: " << "Compare representatives:" << outshallowterm(mgr_, ix)
             << " == " << outshallowterm(mgr_, iy) << endlog;
      if (iy != ix) continue;
      log(5) << "unmergeable_indicies: " << "Check merging terms:" << outshallowterm(mgr_, x)
             << " <=merge=> " << outshallowterm(mgr_, y) << endlog;
      if (euf_->unmergeable_terms(x, y) && !separated_by_ignored_atoms(x, y) &&
          !occurs_in_class(w, x) && !occurs_in_class(w, y)) {
        log(5) << "unmergeable indicies: " << "cannot merge. " << endlog;
        return true;
      }
    }
  }
  return false;
}

// The extensionality pass asks this for every pair of weakly equivalent
// classes at every complete check, and the read sets grow with the chain, so
// comparing every read with every read made the pass's cost the product of
// the two sets. Without the trace only the answer counts: the reads are
// paired through their index representatives, sorted once, and only reads at
// one index class are compared. Whether some pair qualifies does not depend
// on the order in which pairs are tried.
bool Solver::have_different_elem_untraced(const std::vector<const Term_*>& r1,
                                          const std::vector<const Term_*>& r2, const Term_* w) {
  using Keyed = std::pair<const Term_*, const Term_*>;
  auto keyed = [this](const std::vector<const Term_*>& reads, std::vector<Keyed>& out) {
    out.clear();
    out.reserve(reads.size());
    for (const Term_* x : reads) out.emplace_back(rep(x->get_child(1)), x);
    std::sort(out.begin(), out.end(), [](const Keyed& a, const Keyed& b) {
      return a.first->get_id() != b.first->get_id() ? a.first->get_id() < b.first->get_id()
                                                    : a.second->get_id() < b.second->get_id();
    });
  };
  std::vector<Keyed> k1;
  std::vector<Keyed> k2;
  keyed(r1, k1);
  keyed(r2, k2);
  // Whether w occurs in a read's class depends on the class alone, and one
  // class meets many partners here: each is walked once per call.
  hsh::HashMap<const Term_*, bool> holds_w;
  auto occurs = [&](const Term_* t) {
    const Term_* r = rep(t);
    auto it = holds_w.find(r);
    if (it != holds_w.end()) return it->second;
    const bool found = occurs_in_class(w, t);
    holds_w[r] = found;
    return found;
  };
  std::size_t b = 0;
  for (std::size_t a = 0; a < k1.size();) {
    const Term_* ix = k1[a].first;
    std::size_t a_end = a;
    while (a_end < k1.size() && k1[a_end].first == ix) ++a_end;
    while (b < k2.size() && k2[b].first->get_id() < ix->get_id()) ++b;
    std::size_t b_end = b;
    while (b_end < k2.size() && k2[b_end].first == ix) ++b_end;
    for (std::size_t p = a; p < a_end; ++p) {
      for (std::size_t q = b; q < b_end; ++q) {
        const Term_* x = k1[p].second;
        const Term_* y = k2[q].second;
        if (euf_->unmergeable_terms(x, y) && !separated_by_ignored_atoms(x, y) && !occurs(x) &&
            !occurs(y)) {
          return true;
        }
      }
    }
    a = a_end;
  }
  return false;
}

// A false atom that occurs only positively may be dropped by the engines
// that value the two reads (the arithmetic's pure-equality filtering), so
// the model can make the reads equal after all: such a disequality shows no
// difference, and the arrays still need their extensionality lemma. A
// separation by two different values, or by an atom that is kept, stays a
// witness. Called right after `unmergeable_terms(x, y)` answered true.
bool Solver::separated_by_ignored_atoms(const Term_* x, const Term_* y) {
  if (polarity_checker_ == nullptr) return false;
  const Configuration::Theory* theory = config_->theory;
  const bool arith = mgr_->is_subtype(TermManager::sort_of(x), mgr_->real_type);
  if (!theory->pure_literal_filtering && !(arith && theory->la.pure_equality_filtering)) {
    return false;
  }
  std::vector<const Term_*>& atoms = witness_atoms_;
  atoms.clear();
  euf_->collect_disequalities(x, y, atoms);
  if (atoms.empty()) return false;
  for (const Term_* atom : atoms) {
    if ((*polarity_checker_)(atom) != POLARITY_POSITIVE) return false;
  }
  return true;
}

bool Solver::occurs_in_class(const Term_* w, const Term_* t) {
  std::vector<const Term_*> members;
  class_members(t, members);
  for (const Term_* u : members) {
    if (u == w) return true;
    if (w->get_id() >= u->get_id()) continue;
    // Depth-first over the subterms of u, each once; subterms have lower ids
    // than their parents, so those below w's id cannot contain it.
    scratch_.clear();
    scratch_.push_back(u);
    std::vector<const Term_*> marked;
    bool hit = false;
    while (!scratch_.empty() && !hit) {
      const Term_* s = scratch_.back();
      scratch_.pop_back();
      const std::size_t id = static_cast<std::size_t>(s->get_id());
      if (id < walk_marks_.size() && walk_marks_[id]) continue;
      if (id >= walk_marks_.size()) walk_marks_.resize(id + 1, false);
      walk_marks_[id] = true;
      marked.push_back(s);
      if (s == w) {
        hit = true;
        break;
      }
      for (std::size_t k = 0; k < s->get_arity(); ++k) {
        const Term_* c = s->get_child(k);
        if (c->get_id() >= w->get_id()) scratch_.push_back(c);
      }
    }
    for (const Term_* m : marked) walk_marks_[static_cast<std::size_t>(m->get_id())] = false;
    if (hit) return true;
  }
  return false;
}

bool Solver::check_ext_arg_condition(const Term_* r1, const Term_* r2) {
  auto f1 = array_args_by_rep_.find(r1);
  auto f2 = array_args_by_rep_.find(r2);
  if (f1 == array_args_by_rep_.end() || f2 == array_args_by_rep_.end()) return false;
  if (f1->second.empty() || f2->second.empty()) return false;
  std::vector<const Term_*> apps1;
  std::vector<const Term_*> apps2;
  sorted_keys(f1->second, first_of, apps1);
  sorted_keys(f2->second, first_of, apps2);
  for (const Term_* a1 : apps1) {
    const std::size_t k1 = f1->second.find(a1)->second;
    for (const Term_* a2 : apps2) {
      const std::size_t k2 = f2->second.find(a2)->second;
      long s1 = 0;
      long s2 = 0;
      if (!euf_->get_node_symbol_id(a1, s1) || !euf_->get_node_symbol_id(a2, s2)) continue;
      if (s1 != s2 || k1 != k2) continue;
      bool same = true;
      for (std::size_t m = 0; m < a1->get_arity() && same; ++m) {
        if (m == k1) continue;
        same = bowtie_representative(rep(a1->get_child(m))) ==
               bowtie_representative(rep(a2->get_child(m)));
      }
      if (same) return true;
    }
  }
  return false;
}

bool Solver::can_ignore_ext_lemma(const Term_* r1, const Term_* r2) {
  if (!config_->enable_ext_polarity || polarity_checker_ == nullptr) return false;
  // A model must give the two arrays different values, since the atom is
  // false in it; only the lemma's witness read makes them differ.
  if (model_computer_ != nullptr) return false;
  std::vector<const Term_*> atoms;
  euf_->collect_disequalities(r1, r2, atoms);
  for (const Term_* atom : atoms) {
    if ((*polarity_checker_)(atom) != POLARITY_POSITIVE) return false;
  }
  return true;
}

}  // namespace zelk::arr
