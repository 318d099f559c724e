/*
 * Rewrites terms with the rules filed under their root operator, either one cached step at a time
 * or across a whole formula, arguments before the terms that use them. Both ways record their
 * steps in one cache from term to replacement, and a result is read by following that chain to its
 * end. A whole-formula run also uses a work stack and an argument buffer held in the object, so
 * one run must finish before the next begins.
 */
#include "solver/simplification/term_normalizer.hpp"

#include "solver/terms/term_manager.hpp"
#include "solver/terms/term_printing.hpp"

namespace zelk {

namespace {

// Empties the work stack and the argument buffer when a run ends, also by an
// exception, so the next run starts clean.
struct NormalizerRunReset {
  std::vector<const Term_*>& stack;
  std::vector<const Term_*>& args;
  ~NormalizerRunReset() {
    stack.clear();
    args.clear();
  }
};

}  // namespace

TermNormalizer::TermNormalizer(TermManager* tm)
    : tm_(tm), logger_(new Logger()), owns_logger_(true) {}

TermNormalizer::~TermNormalizer() {
  if (owns_logger_) delete logger_;
  // Equality rules are also listed in by_group_; walking only by_tag_ deletes each of them once.
  for (auto& list : by_tag_)
    for (norm_fun* r : list) delete r;
  for (global_norm_fun* r : global_rules_) delete r;
  for (session_fun* h : sessions_) delete h;
}

void TermNormalizer::set_logger(Logger* l) {
  if (owns_logger_) delete logger_;
  owns_logger_ = false;
  logger_ = l;
}

void TermNormalizer::register_rule(norm_fun* r) {
  SymbolTag::tag a = r->get_applicant();
  by_tag_[a].push_back(r);
  if (a == SymbolTag::EQ) {
    try {
      // If this second insertion fails, the first is taken back, so an equality rule is filed in
      // both tables or in neither.
      by_group_[r->get_group()].push_back(r);
    } catch (...) {
      by_tag_[a].pop_back();
      throw;
    }
  }
}

void TermNormalizer::register_global_rule(global_norm_fun* r) { global_rules_.push_back(r); }

void TermNormalizer::register_session_handler(session_fun* h) { sessions_.push_back(h); }

TermNormalizer::norm_group TermNormalizer::get_group(const Type* sort) const {
  if (sort->get_id() != 0) {
    return sort == tm_->int_type || sort == tm_->real_type ? GROUP_ARITH : GROUP_OTHER;
  }
  const std::vector<const Type*>& c = sort->get_components();
  if (c.size() == 2 && (c[0] == tm_->bv_base_type || c[0] == tm_->fp_base_type)) {
    return GROUP_BV_FP;
  }
  if (c.size() == 3 && c[0] == tm_->array_base_type) return GROUP_ARRAY;
  return GROUP_OTHER;
}

const std::vector<TermNormalizer::norm_fun*>& TermNormalizer::candidates(const Term_* t) const {
  SymbolTag::tag g = tm_->get_tag(t->get_symbol());
  if (g == SymbolTag::EQ) return by_group_[get_group(TermManager::sort_of(t->get_child(0)))];
  return by_tag_[g];
}

bool TermNormalizer::logging(int level) const {
  return level <= logger_->get_verbosity() && logger_->section_enabled("NORM");
}

Logger& TermNormalizer::log(int level) {
  return (*logger_)("NORM") << loglevel(level) << "TermNormalizer - ";
}

const Term_* TermNormalizer::normalize(const Term_* t) {
  if (t->get_arity() == 0) return t;
  for (const norm_fun* r : candidates(t)) {
    const Term_* out = t;
    // A rule that fires but hands back t itself counts as no rewrite, and the next candidate is
    // tried.
    if ((*r)(tm_, t, &out) && out != t) {
      // The signature is built only for a line that is written.
      if (logging(3)) {
        log(3) << "normalizing with " << r->get_signature() << "\n"
               << outshallowterm(tm_, t) << " ===> " << outshallowterm(tm_, out) << "\n";
      }
      return out;
    }
  }
  return t;
}

const Term_* TermNormalizer::find_in_cache(const Term_* t) const {
  if (cache_.empty()) return t;
  for (;;) {
    auto it = cache_.find(t);
    // A self-mapped term must stop the walk, or it would loop forever. With a -> b, b -> c and c
    // -> c, looking up a gives c; a term without an entry gives itself.
    if (it == cache_.end() || it->second == t) return t;
    t = it->second;
  }
}

const Term_* TermNormalizer::norm_single(const Term_* t) {
  if (!cache_.empty() && cache_.find(t) != cache_.end()) return find_in_cache(t);
  const Term_* r = normalize(t);
  // An unchanged term is not stored: a self-entry would make operator() take it as finished
  // without visiting its arguments.
  if (r != t) cache_[t] = r;
  return r;
}

const Term_* TermNormalizer::operator()(const Term_* t) {
  stack_.clear();
  args_.clear();
  NormalizerRunReset reset{stack_, args_};
  log(4) << "normalizing ..." << endlog;
  for (session_fun* h : sessions_) h->begin();

  const Term_* root = t;
  for (global_norm_fun* r : global_rules_) {
    if (r->get_applicant() != tm_->get_tag(root->get_symbol())) continue;
    const Term_* out = root;
    if ((*r)(tm_, root, &out)) {
      if (logging(3)) log(3) << "normalizing with " << r->get_signature() << endlog;
      log(4) << " :=\n"
             << outshallowterm(tm_, root) << " ===> " << outshallowterm(tm_, out) << endlog;
      // Later global rules see the replaced root, and their applicant is compared with its tag.
      root = out;
    }
  }

  stack_.push_back(root);
  while (!stack_.empty()) {
    const Term_* u = stack_.back();
    // A term shared by several parents can be on the stack more than once; the copies met after it
    // has an entry are dropped here.
    if (cache_.find(u) != cache_.end()) {
      stack_.pop_back();
      continue;
    }
    size_t n = u->get_arity();
    const Term_* v = u;
    if (n > 0) {
      bool pushed = false;
      for (size_t i = 0; i < n; ++i) {
        const Term_* a = u->get_child(i);
        if (cache_.find(a) == cache_.end()) {
          stack_.push_back(a);
          pushed = true;
        }
      }
      // u stays below its arguments and is looked at again once they have entries.
      if (pushed) continue;
      args_.clear();
      bool changed = false;
      for (size_t i = 0; i < n; ++i) {
        const Term_* a = u->get_child(i);
        const Term_* r = find_in_cache(a);
        changed |= r != a;
        args_.push_back(r);
      }
      if (changed) v = tm_->make_term(u->get_symbol(), args_);
    }
    const Term_* w = normalize(v);
    // u is not popped here; its new entry gets it dropped when it is next on top. If w differs
    // from u and has no entry yet, it is worked through first, so further rules can apply to it.
    cache_[u] = w;
    stack_.push_back(w);
  }

  // Handlers end in the reverse of the order they began, so their runs nest.
  for (auto it = sessions_.rbegin(); it != sessions_.rend(); ++it) (*it)->end();
  log(4) << "done normalizing" << endlog;
  return find_in_cache(root);
}

}  // namespace zelk
