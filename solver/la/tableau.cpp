#include "solver/la/tableau.hpp"

#include <algorithm>
#include <iterator>
#include <sstream>

namespace zelk::la {

Tableau::Tableau(int verbosity) : verbosity_(verbosity) {}

Tableau::~Tableau() = default;

void Tableau::add_equation(const Equation& eq, bool add_now, std::vector<int>* unelim) {
  store_.push_back(eq);
  auto pos = std::prev(store_.end());
  store_pos_[&*pos] = pos;
  if (add_now) do_add_equation(&*pos, unelim);
}

bool Tableau::check() {
  if (!built_) {
    build_initial_matrix();
    built_ = true;
  }
  return true;
}

void Tableau::build_initial_matrix() {
  int largest = 0;
  for (const Equation& eq : store_) largest = std::max(largest, eq.get_basic_var());
  if (static_cast<std::size_t>(largest) + 1 > rows_.size())
    rows_.resize(static_cast<std::size_t>(largest) + 1);
  for (Equation& eq : store_) do_add_equation(&eq, nullptr);
}

void Tableau::do_add_equation(Equation* eq, std::vector<int>* unelim) {
  const int b = eq->get_basic_var();
  if (built_) {
    std::vector<int> subst, restore;
    for (const Equation::VarCoeff& e : *eq) {
      if (b > 0 && e.var == b) continue;
      if (is_basic(e.var)) {
        subst.push_back(e.var);
      } else if (is_eliminated(e.var)) {
        subst.push_back(e.var);
        restore.push_back(e.var);
      }
    }
    // Most recently eliminated first: restoring a variable restores only
    // variables with later records, which come earlier in this list.
    std::sort(restore.begin(), restore.end(), [this](int x, int y) {
      return elim_index_.find(x)->second > elim_index_.find(y)->second;
    });
    if (unelim != nullptr) unelim->insert(unelim->end(), restore.begin(), restore.end());
    for (int v : restore) uneliminate(v, unelim);
    for (int v : subst) {
      eq->substitute_var(v, *rows_.get(v), nullptr, scratch_entries_);
      scratch_entries_.clear();
    }
  }
  add_row(b, eq);
}

void Tableau::add_row(int b, Equation* eq) {
  rows_[b] = eq;
  for (const Equation::VarCoeff& e : *eq)
    if (e.var != b && e.var > 0) cols_[e.var].insert(b);
}

void Tableau::drop_from_column(int v, int b) {
  VarSet& col = cols_.get(v);
  col.erase(b);
  if (col.empty()) cols_.key_erase(v);
}

Equation* Tableau::remove_row(int b) {
  Equation* eq = rows_.get(b);
  for (const Equation::VarCoeff& e : *eq)
    if (e.var != b && e.var > 0) drop_from_column(e.var, b);
  rows_.key_erase(b);
  return eq;
}

void Tableau::substitute_var(int v, const Equation& def) {
  if (!cols_.contains(v)) return;
  // v leaves the column index now: it occurs in no row afterwards.
  VarSet rows_of_v = std::move(cols_.get(v));
  cols_.key_erase(v);
  // Only def's variables can enter or cancel in a rewritten row. The rows
  // that gained or lost each of them are collected per variable (ascending,
  // as the rows are visited in order) and each column is then updated in one
  // merge, instead of one sorted insertion or removal per row and variable:
  // once rows are dense, a pivot moves many rows into few columns.
  const std::size_t n = def.size();
  if (gained_.size() < n) gained_.resize(n);
  if (lost_.size() < n) lost_.resize(n);
  for (int r : rows_of_v) {
    scratch_cancelled_.clear();
    scratch_added_.clear();
    scratch_entries_.clear();
    rows_.get(r)->substitute_var_at(v, def, scratch_entries_, scratch_cancelled_, scratch_added_);
    for (std::uint32_t at : scratch_cancelled_) lost_[at].push_back(r);
    for (std::uint32_t at : scratch_added_)
      if (def.entries()[at].var > 0) gained_[at].push_back(r);
  }
  scratch_entries_.clear();
  for (std::size_t i = 0; i < n; ++i) {
    const int z = def.entries()[i].var;
    if (!lost_[i].empty()) {
      VarSet& col = cols_.get(z);
      col.erase_sorted(lost_[i]);
      if (col.empty()) cols_.key_erase(z);
      lost_[i].clear();
    }
    if (!gained_[i].empty()) {
      cols_[z].insert_sorted(gained_[i]);
      gained_[i].clear();
    }
  }
}

void Tableau::pivot(int leaving, int entering) {
  // The row leaves before the substitution, so it is not rewritten by itself.
  Equation* eq = remove_row(leaving);
  eq->change_basic_var(entering);
  substitute_var(entering, *eq);
  add_row(entering, eq);
}

int Tableau::shortest_row_of(int v) const {
  int best = -1;
  std::size_t best_len = 0;
  for (int r : column(v)) {
    std::size_t len = rows_.get(r)->size();
    if (best < 0 || len < best_len) {
      best = r;
      best_len = len;
    }
  }
  return best;
}

void Tableau::eliminate_variables(const VarSet& vars) {
  for (int v : vars) {
    if (!is_basic(v)) {
      int r = shortest_row_of(v);
      if (r < 0) continue;  // occurs nowhere: nothing to record
      pivot(r, v);
    }
    elim_index_[v] = elim_records_.size();
    Equation* eq = remove_row(v);
    elim_records_.emplace_back(v, eq);
    if (elim_integral_) {
      for (const Equation::VarCoeff& e : *eq) {
        if (!e.coeff.is_integer()) {
          elim_integral_ = false;
          break;
        }
      }
    }
  }
}

void Tableau::uneliminate(int v, std::vector<int>* unelim) {
  std::uint64_t pos = elim_index_.find(v)->second;
  do_add_equation(elim_records_[pos].second, unelim);
  elim_index_.erase(v);
}

void Tableau::remove_variable(int v) {
  if (!built_) {
    // Before the matrix is built the variable's equation waits in the
    // store: left there, it would enter the matrix with the equations told
    // later, and a second copy told for the same variable would take its
    // row while the columns still named the first.
    for (auto it = store_.begin(); it != store_.end();) {
      if (it->get_basic_var() == v) {
        store_pos_.erase(&*it);
        it = store_.erase(it);
      } else {
        ++it;
      }
    }
    return;
  }
  Equation* eq = nullptr;
  if (is_basic(v)) {
    eq = remove_row(v);
  } else {
    int r = shortest_row_of(v);
    if (r >= 0) {
      pivot(r, v);
      eq = remove_row(v);
    }
  }
  if (eq != nullptr) destroy_equation(eq);
}

void Tableau::destroy_equation(Equation* eq) {
  auto it = store_pos_.find(eq);
  if (it == store_pos_.end()) return;
  store_.erase(it->second);
  store_pos_.erase(eq);
}

std::vector<int> Tableau::get_basic_variables() const {
  std::vector<int> out;
  out.reserve(rows_.num_present());
  for (auto it = rows_.key_begin(), end = rows_.key_end(); it != end; ++it) out.push_back(*it);
  return out;
}

std::vector<int> Tableau::get_all_variables() const {
  std::vector<int> out;
  out.reserve(rows_.num_present() + cols_.num_present());
  for (auto it = rows_.key_begin(), end = rows_.key_end(); it != end; ++it) out.push_back(*it);
  for (auto it = cols_.key_begin(), end = cols_.key_end(); it != end; ++it) out.push_back(*it);
  return out;
}

std::string Tableau::to_str() const {
  std::ostringstream os;
  os << "ROWS:\n";
  for (auto it = rows_.key_begin(), end = rows_.key_end(); it != end; ++it) {
    const Equation* eq = rows_.get(*it);
    os << "s: " << *it << " <--> ";
    if (eq == nullptr)
      os << " NULL! ";
    else
      os << eq->to_str(false);
    os << "\n";
  }
  os << "\nCOLS:\n";
  return os.str();
}

}  // namespace zelk::la
