// The difference-logic constraint graph: edges, activation, the incremental
// check, conflicts, statistics and debug output.
#include "solver/la/dl_graph.hpp"

#include <algorithm>
#include <ios>
#include <ostream>
#include <sstream>

#include "solver/base/logger.hpp"
#include "solver/la/la_proof.hpp"

namespace zelk::dl {

std::string Edge::to_str() const {
  std::ostringstream os;
  os << *this;
  return os.str();
}

std::ostream& operator<<(std::ostream& out, const Edge& e) {
  out << "x" << e.src << " -[" << e.weight.rational();
  const int k = e.weight.delta().sign();
  if (k < 0) out << " - eps";
  if (k > 0) out << " + eps";
  return out << "]-> x" << e.dst << " [id: " << e.id << "]";
}

bool Node::push_edge(int id) {
  pushed.push_back(id);
  notified.erase(std::remove(notified.begin(), notified.end(), id), notified.end());
  return true;
}

bool Node::pop_edge(int id) {
  // The edge popped is the newest admitted one, by the reverse order of
  // deactivation; it is looked up from the back all the same.
  for (std::size_t i = pushed.size(); i-- > 0;) {
    if (pushed[i] == id) {
      pushed.erase(pushed.begin() + static_cast<std::ptrdiff_t>(i));
      notified.push_back(id);
      break;
    }
  }
  return true;
}

bool Node::retract_edge(int id) {
  notified.erase(std::remove(notified.begin(), notified.end(), id), notified.end());
  return true;
}

Graph::Graph(const Configuration::Theory::La* config, la::LinearTermMapper* mapper,
             TermManager* mgr)
    : config_(config), mapper_(mapper), mgr_(mgr) {}

Logger& Graph::log(int level) {
  (*logger_)("DL") << loglevel(level) << "DL(graph) - ";
  return *logger_;
}

void Graph::do_tell_edge(int id, const Edge& e) {
  for (int v : {e.src, e.dst}) {
    if (saved_beta_.contains(v)) continue;
    saved_beta_[v] = la::DNumber();
    cur_beta_[v] = la::DNumber();
    nodes_[v] = Node();
  }
  edges_[id] = e;
  // Noted whether or not propagation is on, so that it may be turned on
  // at any time.
  note_weight(id);
  note_value(e.src);
  note_value(e.dst);
  nodes_[e.src].tell_edge(id);
}

bool Graph::push_edge(int c) {
  pending_.push_back(2 * c);
  if (edges_.contains(2 * c + 1)) pending_.push_back(2 * c + 1);
  return true;
}

bool Graph::pop_edge(int c) {
  for (int id : {2 * c + 1, 2 * c}) {
    if (!edges_.contains(id)) continue;
    auto waiting = std::find(pending_.begin(), pending_.end(), id);
    if (waiting != pending_.end()) {
      pending_.erase(std::remove(waiting, pending_.end(), id), pending_.end());
      continue;
    }
    const Edge& e = edges_.get(id);
    nodes_.get(e.src).pop_edge(id);
    Node& target = nodes_.get(e.dst);
    if (target.pred == id) target.pred = -1;
    drop_arc(nodes_.get(e.src).out_arcs, id);
    drop_arc(target.in_arcs, id);
    // Implications stand on the admitted edges: one fewer may void them.
    clear_implied();
  }
  return true;
}

bool Graph::retract_edge(int c) {
  for (int id : {2 * c, 2 * c + 1}) {
    if (!edges_.contains(id)) continue;
    const Edge& e = edges_.get(id);
    nodes_.get(e.src).retract_edge(id);
    Node& target = nodes_.get(e.dst);
    if (target.pred == id) target.pred = -1;
    edges_.key_erase(id);
    clear_implied();
    // A conflict that names a forgotten edge can no longer be compared
    // with the next one (the lemma search reads its edges): it goes.
    for (std::vector<int>* cycle : {&cur_conflict_, &prev_conflict_}) {
      if (std::find(cycle->begin(), cycle->end(), id) != cycle->end()) cycle->clear();
    }
  }
  return true;
}

bool Graph::check(bool) {
  for (std::size_t i = 0; i < pending_.size(); ++i) {
    if (!do_check_edge(pending_[i])) {
      pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(i));
      return false;
    }
  }
  if (propagate_) {
    for (int id : pending_) propagate_from(id);
  }
  pending_.clear();
  return true;
}

bool Graph::do_check_edge(int id) {
  const int x0 = edges_.get(id).src;
  queue_.clear();
  changed_.clear();
  queue_.push_back(id);
  for (std::size_t head = 0; head < queue_.size(); ++head) {
    const int f = queue_[head];
    const Edge& fe = edges_.get(f);
    // candidate = value(src) + weight, compared part by part before any
    // number is made: most edges hold and change nothing.
    const la::DNumber& from = cur_beta_.get(fe.src);
    la::DNumber& target = cur_beta_.get(fe.dst);
    QNumber r = from.rational();
    r += fe.weight.rational();
    QNumber k;
    if (r < target.rational()) {
      k = from.delta();
      k += fe.weight.delta();
    } else {
      if (target.rational() < r) continue;
      k = from.delta();
      k += fe.weight.delta();
      if (!(k < target.delta())) continue;
    }
    target = la::DNumber(r, k);
    changed_.push_back(fe.dst);
    Node& node = nodes_.get(fe.dst);
    node.pred = f;
    if (fe.dst == x0) {
      // A negative cycle through the new edge: undo, then read the cycle
      // off the predecessor links, backwards from f.
      for (int v : changed_) cur_beta_.get(v) = saved_beta_.get(v);
      prev_conflict_.swap(cur_conflict_);
      cur_conflict_.assign(1, f);
      int x = fe.src;
      while (x != x0) {
        const int p = nodes_.get(x).pred;
        if (std::find(cur_conflict_.begin(), cur_conflict_.end(), p) != cur_conflict_.end()) break;
        cur_conflict_.push_back(p);
        x = edges_.get(p).src;
      }
      std::reverse(cur_conflict_.begin(), cur_conflict_.end());
      ++conflicts_;
      do_search_lemmas();
      return false;
    }
    queue_.insert(queue_.end(), node.pushed.begin(), node.pushed.end());
  }
  for (int v : changed_) saved_beta_.get(v) = cur_beta_.get(v);
  for (int v : changed_) note_value(v);
  nodes_.get(x0).push_edge(id);
  add_arcs(id);
  return true;
}

void Graph::get_conflict_set(std::vector<int>* out) {
  conflict_scratch_.clear();
  for (int id : cur_conflict_) conflict_scratch_.push_back(id / 2);
  conflict_scratch_.swap(*out);
}

proof::Proof* Graph::get_conflict_proof() const {
  // Each edge is one constraint (a bound, or one half of an equality: its
  // first edge is the upper half, its second the lower one) over the
  // difference of its ends, so the leaves are the hypotheses the simplex
  // would use for the same constraints.
  proof::Proof* sum = nullptr;
  for (int id : cur_conflict_) {
    const int c = id / 2;
    const int side = has_edge(2 * c + 1) ? (id % 2 == 0 ? -1 : 1) : 0;
    proof::Proof* hyp = new la::LaHyp(c, side);
    sum = sum == nullptr ? hyp : new la::LaComb(nullptr, sum, nullptr, hyp, 0, 0, 0);
  }
  return sum;
}

Graph::Lemma Graph::get_next_lemma() {
  Lemma l = std::move(lemmas_.front());
  lemmas_.pop_front();
  return l;
}

namespace {

// The counters and averages under their printed labels and their names.
struct DlStatRow {
  const char* label;
  const char* name;
};
constexpr DlStatRow dl_stat_rows[] = {
    {"DL - Conflicts: ", "dl conflicts"},
    {"DL - TLemma Searches: ", "dl tlemma searches"},
    {"DL - Short TLemmas: ", "dl short tlemmas"},
    {"DL - Long TLemmas: ", "dl long tlemmas"},
    {"DL - Dup Short TLemmas: ", "dl dup short tlemmas"},
    {"DL - Dup Long TLemmas: ", "dl dup long tlemmas"},
    {"DL - Avg. Searches for Conflicts: ", "dl avg searches for conflicts"},
    {"DL - Avg. Short TLemmas for search: ", "dl avg short tlemmas for search"},
    {"DL - Avg. Long TLemmas for search: ", "dl avg long tlemmas for search"},
};

std::string dl_fixed2(float v) {
  std::ostringstream os;
  os.setf(std::ios::fixed, std::ios::floatfield);
  os.precision(2);
  os << v;
  return os.str();
}

}  // namespace

void Graph::get_stats(std::vector<std::pair<std::string, std::string>>& out) const {
  const std::size_t counts[] = {conflicts_,   searches_,         short_lemmas_,
                                long_lemmas_, dup_short_lemmas_, dup_long_lemmas_};
  for (std::size_t i = 0; i < 6; ++i)
    out.emplace_back(dl_stat_rows[i].name, std::to_string(counts[i]));
  if (searches_ == 0) return;
  const float averages[] = {static_cast<float>(searches_) / static_cast<float>(conflicts_),
                            static_cast<float>(short_lemmas_) / static_cast<float>(searches_),
                            static_cast<float>(long_lemmas_) / static_cast<float>(searches_)};
  for (std::size_t i = 0; i < 3; ++i)
    out.emplace_back(dl_stat_rows[6 + i].name, dl_fixed2(averages[i]));
}

void Graph::print_stats(std::ostream& os) const {
  std::vector<std::pair<std::string, std::string>> rows;
  get_stats(rows);
  for (std::size_t i = 0; i < rows.size(); ++i)
    os << dl_stat_rows[i].label << rows[i].second << "\n";
}

void Graph::dump_edge_list(const std::vector<int>& ids, std::ostream& os, bool as_edges) const {
  os << "{ ";
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (i > 0) os << ", ";
    if (as_edges)
      os << edges_.get(ids[i]);
    else
      os << ids[i];
  }
  if (!ids.empty()) os << " ";
  os << "}";
}

void Graph::dump_debug_status(std::ostream& os) const {
  os << "DL - Saved Beta:\n";
  for (auto it = saved_beta_.key_begin(), end = saved_beta_.key_end(); it != end; ++it)
    os << "saved_beta_[" << *it << "]: " << saved_beta_.get(*it).to_str() << "\n";
  os << "DL - Current Beta:\n";
  for (auto it = cur_beta_.key_begin(), end = cur_beta_.key_end(); it != end; ++it)
    os << "cur_beta_[" << *it << "]: " << cur_beta_.get(*it).to_str() << "\n";
  os << "DL - Graph:\n";
  for (auto it = cur_beta_.key_begin(), end = cur_beta_.key_end(); it != end; ++it) {
    const Node& n = nodes_.get(*it);
    os << "nodes_[" << *it << "] - pushed: { ";
    for (int id : n.pushed) os << edges_.get(id) << ", ";
    os << "}, notified: { ";
    for (int id : n.notified) os << edges_.get(id) << ", ";
    os << "}\n";
  }
}

void Graph::dump_conflict_sets() {
  // The two lists are built only when their lines are written.
  if (logger_ == nullptr || !logger_->section_enabled("DL") ||
      logger_->get_verbosity() < loglevel_) {
    return;
  }
  std::ostringstream cur, prev;
  dump_edge_list(cur_conflict_, cur, true);
  dump_edge_list(prev_conflict_, prev, true);
  log(loglevel_) << "cur_conflict_:  " << cur.str() << endlog;
  log(loglevel_) << "prev_conflict_: " << prev.str() << endlog;
}

void Graph::reset(bool clear_values) {
  pending_.clear();
  edges_.clear();
  nodes_.clear();
  // Both cycles name edges that are gone now.
  cur_conflict_.clear();
  prev_conflict_.clear();
  learnt_.clear();
  clear_implied();
  if (clear_values) {
    cur_beta_.clear();
    saved_beta_.clear();
  }
}

bool Graph::has_negative_cycle(const la::VarMap<la::DNumber, true, true>& values) const {
  auto value_of = [&values](int v) { return values.contains(v) ? values.get(v) : la::DNumber(); };
  for (auto it = nodes_.key_begin(), end = nodes_.key_end(); it != end; ++it) {
    for (int id : nodes_.get(*it).pushed) {
      const Edge& e = edges_.get(id);
      if (la::cmp(value_of(e.dst), value_of(e.src) + e.weight) > 0) return true;
    }
  }
  return false;
}

}  // namespace zelk::dl
