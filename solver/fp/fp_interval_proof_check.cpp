// Re-derivation of interval refutations and the lemma scripts: debugging aids
// that no solving path calls.

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <sstream>

#include "solver/base/logger.hpp"
#include "solver/fp/fp_interval_proof.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {
namespace fp {

namespace {

void write_clause(std::ostream& out, const std::vector<FpBoundLit>& clause) {
  for (const FpBoundLit& l : clause) out << l.to_str() << " ";
}

bool contains(const std::vector<FpBoundLit>& c, const FpBoundLit& l) {
  return std::find(c.begin(), c.end(), l) != c.end();
}

// Children of a node that the check derives first, in the order they are
// pushed; null when the node has none.
void antecedents(const FpIntervalProof* p, std::vector<const FpIntervalProof*>& out) {
  out.clear();
  if (const auto* r = dynamic_cast<const FpIntervalRes*>(p)) {
    out.push_back(r->first);
    for (const auto& s : r->steps) out.push_back(s.second);
  }
}

}  // namespace

void FpIntervalProofManager::debug_sort_for_check(std::vector<FpBoundLit>& clause) {
  std::sort(clause.begin(), clause.end(), Lemma_lt());
  clause.erase(std::unique(clause.begin(), clause.end()), clause.end());
}

bool FpIntervalProofManager::debug_check_unsat_proof(const FpIntervalProof* root,
                                                     std::vector<FpBoundLit>* expected) {
  return debug_check_unsat_proof(root, expected, std::cout);
}

bool FpIntervalProofManager::debug_check_unsat_proof(const FpIntervalProof* root,
                                                     std::vector<FpBoundLit>* expected,
                                                     std::ostream& out) {
  // Clause of every derived node; a node is derived after all its antecedents.
  hsh::HashMap<const FpIntervalProof*, std::vector<FpBoundLit>> derived;
  std::vector<const FpIntervalProof*> stack{root};
  std::vector<const FpIntervalProof*> kids;
  std::string failure;
  while (!stack.empty() && failure.empty()) {
    const FpIntervalProof* p = stack.back();
    if (p == nullptr) {
      failure = "<no proof>";
      break;
    }
    if (derived.find(p) != derived.end()) {
      stack.pop_back();
      continue;
    }
    if (const auto* h = dynamic_cast<const FpIntervalHyp*>(p)) {
      derived[p] = {FpBoundLit::of_theory_lit(h->lit)};
      stack.pop_back();
      continue;
    }
    if (const auto* l = dynamic_cast<const FpIntervalLemma*>(p)) {
      std::vector<FpBoundLit> c = l->lits;
      debug_sort_for_check(c);
      derived[p] = std::move(c);
      stack.pop_back();
      continue;
    }
    const auto* r = dynamic_cast<const FpIntervalRes*>(p);
    if (r == nullptr) {
      failure = "<unsupported proof node>";
      break;
    }
    antecedents(p, kids);
    bool waiting = false;
    // Pushed last first, so the first antecedent is derived first.
    for (std::size_t i = kids.size(); i-- > 0;) {
      if (kids[i] == nullptr) {
        failure = "<no proof>";
        break;
      }
      if (derived.find(kids[i]) == derived.end()) {
        stack.push_back(kids[i]);
        waiting = true;
      }
    }
    if (waiting || !failure.empty()) continue;
    std::vector<FpBoundLit> c = derived[r->first];
    for (const auto& step : r->steps) {
      const FpBoundLit& pivot = step.first;
      const FpBoundLit neg = pivot.complement();
      const std::vector<FpBoundLit>& d = derived[step.second];
      if (!contains(c, neg) || contains(c, pivot) || !contains(d, pivot) || contains(d, neg)) {
        failure = "<resolution on " + pivot.to_str() + " fails>";
        break;
      }
      c.erase(std::remove(c.begin(), c.end(), neg), c.end());
      for (const FpBoundLit& x : d)
        if (x != pivot) c.push_back(x);
      debug_sort_for_check(c);
    }
    if (!failure.empty()) break;
    derived[p] = std::move(c);
    stack.pop_back();
  }
  std::vector<FpBoundLit> got;
  if (failure.empty()) {
    got = derived[root];
    debug_sort_for_check(got);
    if (expected != nullptr) {
      debug_sort_for_check(*expected);
      if (got == *expected) return true;
    } else if (got.empty()) {
      return true;
    }
  }
  out << "ERROR, expected: ";
  if (expected == nullptr) {
    out << "<empty>";
  } else {
    write_clause(out, *expected);
    out << "\n" << std::flush;
  }
  out << ", GOT: ";
  // A failed step leaves no root clause: the failure is named instead.
  if (failure.empty()) {
    write_clause(out, got);
  } else {
    out << failure;
  }
  out << "\n" << std::flush;
  return false;
}

std::size_t FpIntervalProofManager::debug_dump_lemmas(const FpIntervalProof* root,
                                                      const std::string& directory,
                                                      FpScriptPrinter printer, Logger* logger) {
  if (directory.empty() || printer == nullptr || root == nullptr) return 0;
  // Each lemma once, in the order a depth-first walk meets it (a chain's
  // last step first).
  std::vector<const FpIntervalLemma*> lemmas;
  hsh::HashSet<const FpIntervalProof*> seen;
  std::vector<const FpIntervalProof*> stack{root};
  std::vector<const FpIntervalProof*> kids;
  while (!stack.empty()) {
    const FpIntervalProof* p = stack.back();
    stack.pop_back();
    if (p == nullptr || !seen.insert(p).second) continue;
    if (const auto* l = dynamic_cast<const FpIntervalLemma*>(p)) lemmas.push_back(l);
    antecedents(p, kids);
    for (const FpIntervalProof* k : kids) stack.push_back(k);
  }
  auto complain = [logger](const std::string& what, const std::string& name) {
    if (logger != nullptr)
      (*logger)("ACDCL") << loglevel(1) << "ACDCL - can't " << what << " " << name << ": "
                         << std::strerror(errno) << endlog;
  };
  // The directory is opened without following a link, and every script is
  // created new inside it: a dump never replaces a file or writes through a
  // link, and never lands in the working directory.
  const int dfd = ::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dfd < 0) {
    complain("open lemma dump directory", directory);
    return 0;
  }
  std::size_t written = 0;
  for (std::size_t k = 0; k < lemmas.size(); ++k) {
    const Term_* c = manager_->false_term;
    for (const FpBoundLit& l : lemmas[k]->lits) {
      TheoryLit t = l.to_lit(manager_);
      const Term_* term = t.sign() ? manager_->make_not(t.atom()) : t.atom();
      c = manager_->make_or(c, term);
    }
    std::ostringstream text;
    // The lemma's own text names it: an address would differ from run to run.
    text << ";; lemma: ";
    lemmas[k]->debug_dump_rec(text, 0, false);
    text << "\n";
    printer(text, manager_, manager_->make_not(c));
    text << "(check-sat)\n";
    const std::string name = "iclemma_" + std::to_string(k) + ".smt2";
    const int fd =
        ::openat(dfd, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      complain("create lemma script", name);
      continue;
    }
    const std::string data = text.str();
    std::size_t done = 0;
    bool ok = true;
    while (done < data.size()) {
      const ssize_t w = ::write(fd, data.data() + done, data.size() - done);
      if (w < 0) {
        if (errno == EINTR) continue;
        complain("write lemma script", name);
        ok = false;
        break;
      }
      done += static_cast<std::size_t>(w);
    }
    ::close(fd);
    if (ok) ++written;
  }
  ::close(dfd);
  return written;
}

}  // namespace fp
}  // namespace zelk
