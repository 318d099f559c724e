/*
 * Turns bit-vector terms into lists of graph edges, one per bit, and then into clauses over solver
 * literals. Hooks build the circuits and cache their edges per term; a conversion later labels the
 * nodes it needs and sends clauses to the sink. The cached edges and the labels are undone
 * separately, the first along the trail and the second by backtrack level. Code that writes a
 * label directly must therefore also record it in the innermost level.
 */
#include "solver/bv/aig_word_clausifier.hpp"

namespace zelk {
namespace bv {

AigWordClausifier::AigWordClausifier(TermManager* tm, Configuration::Theory::Bv* settings,
                                     bool word_ite)
    : Base(tm, settings, "BV:AIG Word clausifier - "),
      logic_synthesis_(settings != nullptr && settings->bit_blast_mode == 2) {
  if (word_ite) register_hook(SymbolTag::ITE, static_cast<Hook>(&AigWordClausifier::word_ite));
}

void AigWordClausifier::fail(const Term_* t) {
  throw Exception("not supported! " + t->to_shallow_str(), false);
}

// ---- Circuits ----------------------------------------------------------------

void AigWordClausifier::full_adder(Edge& sum, Edge& carry, Edge a, Edge b, Edge c) {
  trace(3, "full adder ");
  // With p = a xor b, the carry is (a & b) | (p & c) and the sum is p xor c: inputs 1, 1, 0 give
  // carry 1 and sum 0. Inputs are passed by value, so carry may be the variable that was passed as
  // c.
  const Edge p = lnot(aig_.aig_iff(a, b));
  const Edge q = aig_.aig_and(p, c);
  const Edge g = aig_.aig_and(a, b);
  carry = lnot(aig_.aig_and(lnot(g), lnot(q)));
  sum = lnot(aig_.aig_iff(p, c));
}

AigWordClausifier::Edge AigWordClausifier::compare(const List& a, const List& b, Edge w) {
  const bool strict = w == ff();
  trace(3, strict ? "wordt ult " : "word_ule ");
  if (logging(4))
    log(4) << list_text(a) << (strict ? " < " : " <=u ") << list_text(b) << endlog;
  // Bits run from the least significant up, so the highest differing bit decides, and equal words
  // keep the starting w. For a = 1 and b = 2, bit 0 sets w to 0 and bit 1 then sets it to 1.
  for (size_t i = 0; i < a.size(); ++i) {
    const Edge same = aig_.aig_iff(a[i], b[i]);
    w = aig_.aig_ite(same, w, b[i]);
  }
  return w;
}

AigWordClausifier::Edge AigWordClausifier::equal(const List& a, const List& b) {
  Edge e = tt();
  for (size_t i = 0; i < a.size(); ++i) {
    const Edge q = aig_.aig_iff(a[i], b[i]);
    e = aig_.aig_and(e, q);
  }
  return e;
}

void AigWordClausifier::compare_hook(const Term_* t, int tag) {
  const List& a = arg(t, 0);
  const List& b = arg(t, 1);
  Edge r;
  switch (tag) {
    case SymbolTag::BV_ULT:
      r = ult(a, b);
      break;
    case SymbolTag::BV_ULE:
      r = ule(a, b);
      break;
    case SymbolTag::BV_SLT:
    case SymbolTag::BV_SLE: {
      const Edge u = tag == SymbolTag::BV_SLT ? ult(a, b) : ule(a, b);
      // With equal signs the unsigned order holds; otherwise a is smaller exactly when its sign
      // bit is set. For four bits, 1111 (-1) against 0001 yields 1.
      r = aig_.aig_ite(aig_.aig_iff(a.back(), b.back()), u, a.back());
      break;
    }
    default:
      r = equal(a, b);
  }
  store1(t, r);
}

void AigWordClausifier::word_ite(const Term_* t) {
  trace(3, "word ite ", t);
  const Edge c = arg(t, 0)[0];
  const List& a = arg(t, 1);
  const List& b = arg(t, 2);
  List* r = new_list(a.size());
  for (size_t i = 0; i < a.size(); ++i) (*r)[i] = aig_.aig_ite(c, a[i], b[i]);
  add_to_cache(t, r);
}

// Inputs are created on demand and kept per term, so asking again for the same bit returns the
// same edge. Asking first for bit 3 also creates bits 0 to 2.
AigWordClausifier::Edge AigWordClausifier::leaf_bit(const Term_* t, size_t i) {
  std::vector<Edge>& inputs = leaf_inputs_[t];
  while (inputs.size() <= i) inputs.push_back(fresh());
  return inputs[i];
}

void AigWordClausifier::bind_shared_bits(List& r, const BvLitList& bits) {
  std::vector<uint64_t>* level = levels_.empty() ? nullptr : &levels_.back();
  for (size_t i = 0; i < r.size(); ++i) {
    r[i] = fresh();
    const uint64_t w = AigClauseSink::node_word(r[i]);
    // The label belongs to the node, so the sign is moved onto the literal to make the edge itself
    // stand for bits[i].
    labels_[w] = AigManager::is_negated(r[i]) ? -bits[i] : bits[i];
    if (level != nullptr) level->push_back(w);
  }
}

// ---- Conversion -----------------------------------------------------------------

AigClauseSink AigWordClausifier::make_sink(ClauseSink* sink) {
  // The sink points at the innermost level, so it must be used up before that level is popped.
  // Without a level, labels are not recorded for removal.
  return AigClauseSink(sink, &labels_, levels_.empty() ? nullptr : &levels_.back());
}

BvLit AigWordClausifier::convert(Edge e, AigClauseSink& sink) {
  if (logic_synthesis_) {
    aig2cnf_ls(e, sink);
  } else {
    aig2cnf_tseitin(e, sink);
  }
  return sink.root_literal;
}

BvLit AigWordClausifier::bit_blast(const Term_* t, ClauseSink* sink) {
  const Edge a = walk(t)[0];
  // Constants are answered before the proxy is asked for and add no clauses.
  if (a == tt()) return l_true;
  if (a == ff()) return l_false;
  AigClauseSink as = make_sink(sink);
  BvLit pending = l_undef;
  BvLit p;
  if (sink->get_proxy(t, &p)) {
    const uint64_t n = AigClauseSink::node_word(a);
    // An unlabelled node can take the proxy as its own label, which saves a literal and two
    // clauses. A node labelled earlier keeps its literal, and the proxy is tied to it afterwards.
    if (!as.has_label(n)) {
      as.proxy_node = n;
      as.proxy_lit = AigManager::is_negated(a) ? -p : p;
    } else {
      pending = p;
    }
  }
  log(4) << "bit blasting term: " << t->get_id() << endlog;
  const BvLit r = convert(a, as);
  if (pending == l_undef) return r;
  sink->clause.clear();
  sink->push(-r, pending);
  sink->add_clause();
  sink->push(-pending, r);
  sink->add_clause();
  return pending;
}

bool AigWordClausifier::bit_blast_theory_eq(BvLit lit, const Term_* a, const Term_* b,
                                            ClauseSink* sink) {
  const List& la = walk(a);
  const List& lb = walk(b);
  Edge e = tt();
  for (size_t i = 0; i < la.size(); ++i) e = aig_.aig_and(e, aig_.aig_iff(la[i], lb[i]));
  // A false result means that the words can never be equal. No clause has been added for lit then,
  // so the caller has to act on it.
  if (e == ff()) return false;
  if (e == tt()) {
    sink->clause.clear();
    sink->clause.push_back(lit);
    sink->add_clause();
    return true;
  }
  AigClauseSink as = make_sink(sink);
  const uint64_t n = AigClauseSink::node_word(e);
  bool pending = true;
  // As in bit_blast, lit becomes the label of a new node, while a node that has one is made
  // equivalent to lit by two clauses.
  if (!as.has_label(n)) {
    as.proxy_node = n;
    as.proxy_lit = AigManager::is_negated(e) ? -lit : lit;
    pending = false;
  }
  const BvLit r = convert(e, as);
  if (pending) {
    sink->clause.clear();
    sink->push(-r, lit);
    sink->add_clause();
    sink->push(-lit, r);
    sink->add_clause();
  }
  return true;
}

bool AigWordClausifier::make_bits(const Term_* t, BvLitList& out, ClauseSink* sink) {
  const List c = bits_of(t);
  const size_t n = c.size();
  List f(n);
  for (size_t i = 0; i < n; ++i) f[i] = fresh();
  // The fresh inputs are forced equal to the term's bits by asserting this one edge, and their
  // labels are what the caller receives.
  const Edge e = equal(f, c);
  AigClauseSink as = make_sink(sink);
  BvLit r = l_true;
  if (e != tt()) r = e == ff() ? l_false : convert(e, as);
  sink->clause.clear();
  sink->clause.push_back(r);
  sink->add_clause();
  out.assign(n, l_undef);
  bool all = true;
  for (size_t i = 0; i < n; ++i) {
    const uint64_t w = AigClauseSink::node_word(f[i]);
    if (as.has_label(w)) {
      out[i] = as.label(w);
    } else {
      // A bit without a label stays l_undef, so out is complete only when the result is true.
      all = false;
    }
  }
  return all;
}

void AigWordClausifier::set_bits(const Term_* t, ClauseSink* sink, const BvLitList& bits) {
  std::vector<uint64_t>* level = levels_.empty() ? nullptr : &levels_.back();
  auto label = [&](Edge e, BvLit l) {
    const uint64_t w = AigClauseSink::node_word(e);
    labels_[w] = AigManager::is_negated(e) ? -l : l;
    if (level != nullptr) level->push_back(w);
  };
  // A term not yet cached must be a generic variable, whose bits can simply take the given
  // literals. A cached term may already occur in clauses, so each of its labelled or constant bits
  // is equated with the given literal instead.
  if (!Base::is_cached(t)) {
    if (!generic_variable(t)) fail(t);
    const List& c = bits_of(t);
    for (size_t i = 0; i < bits.size() && i < c.size(); ++i) label(c[i], bits[i]);
    return;
  }
  BvLitList cur;
  if (!get_bits(t, cur)) return;
  const List& c = bits_of(t);
  for (size_t i = 0; i < cur.size() && i < bits.size(); ++i) {
    if (cur[i] == l_undef) {
      label(c[i], bits[i]);
    } else {
      sink->clause.clear();
      sink->push(-cur[i], bits[i]);
      sink->add_clause();
      sink->push(cur[i], -bits[i]);
      sink->add_clause();
    }
  }
}

// ---- Cache and backtracking -------------------------------------------------------

bool AigWordClausifier::get_bits(const Term_* t, BvLitList& out) {
  // Terms with a hook are refused, and the lookup never builds a circuit. A true result may still
  // leave l_undef for bits that no conversion has labelled.
  if (has_hook(tm_->get_tag(t->get_symbol()))) return false;
  const List* l = lookup(t);
  if (l == nullptr) return false;
  out.assign(l->size(), l_undef);
  for (size_t i = 0; i < l->size(); ++i) {
    const Edge e = (*l)[i];
    auto it = labels_.find(AigClauseSink::node_word(e));
    if (it != labels_.end()) {
      out[i] = AigManager::is_negated(e) ? -it->second : it->second;
    } else if (e == tt()) {
      out[i] = l_true;
    } else if (e == ff()) {
      out[i] = l_false;
    }
  }
  return true;
}

// The entry for t is removed too. If t is null or not on the trail, the whole trail is undone.
void AigWordClausifier::retract_upto(const Term_* t) {
  while (!trail_.empty()) {
    const Term_* x = trail_.back();
    trail_.pop_back();
    uncache(x);
    if (x == t && t != nullptr) break;
  }
}

void AigWordClausifier::pop_backtrack_point() {
  // The edges stay cached, so a node that loses its label here gets a new literal and new clauses
  // when it is next converted.
  for (uint64_t w : levels_.back()) labels_.erase(w);
  levels_.pop_back();
}

void AigWordClausifier::notify_interface_term(const Term_* t, ClauseSink*) {
  // Walking the term only fills the cache, so that get_bits can find its edges later; no clause is
  // added.
  if (!Base::is_cached(t)) walk(t);
}

}  // namespace bv
}  // namespace zelk
