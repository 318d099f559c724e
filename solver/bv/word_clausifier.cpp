/*
 * Turns bit-vector terms into lists of literals, lowest bit first, and emits the clauses that tie
 * those literals together. The entry points that produce clauses put the caller's sink in sink_
 * for the length of the call, then walk the term or read its cached bits. Word comparisons and the
 * adder are built from small gates that fold constants before asking the sink for a fresh atom.
 * Gates, word operations and emit write through sink_, so it must be set before they run.
 */
#include "solver/bv/word_clausifier.hpp"

namespace zelk {
namespace bv {

namespace {

// Holds the sink for the length of one call, also when the call leaves by
// an exception.
class SinkScope {
 public:
  // saved_ reads the slot before the body overwrites it, so nested scopes unwind to the sink of
  // the outer call.
  SinkScope(ClauseSink*& slot, ClauseSink* sink) : slot_(slot), saved_(slot) { slot = sink; }
  ~SinkScope() { slot_ = saved_; }
  SinkScope(const SinkScope&) = delete;
  SinkScope& operator=(const SinkScope&) = delete;

 private:
  ClauseSink*& slot_;
  ClauseSink* saved_;
};

}  // namespace

WordClausifier::WordClausifier(TermManager* tm, Configuration::Theory::Bv* settings)
    : Base(tm, settings, "BV:Word clausifier - ") {}

void WordClausifier::fail(const Term_* t) {
  throw Exception("not supported: " + t->to_shallow_str(), false);
}

void WordClausifier::emit(std::initializer_list<BvLit> lits) {
  // The clause buffer belongs to the sink and is reused, so it is emptied before each clause.
  sink_->clause.clear();
  sink_->clause.insert(sink_->clause.end(), lits.begin(), lits.end());
  sink_->add_clause();
}

// Reads the cache without walking the term. On a miss it returns false and leaves out as it was.
bool WordClausifier::get_bits(const Term_* t, BvLitList& out) {
  const List* l = lookup(t);
  if (l == nullptr) return false;
  out = *l;
  return true;
}

BvLit WordClausifier::bit_blast(const Term_* t, ClauseSink* sink) {
  SinkScope scope(sink_, sink);
  // Returns bit 0, which is the whole value for a one-bit term and the lowest bit of a wider one.
  return walk(t)[0];
}

// An uncached term adopts the given literals directly, with no clauses. A cached one keeps its own
// bits, and two clauses per position make them equal to the given ones, so bits must not be longer
// than the cached list.
void WordClausifier::set_bits(const Term_* t, ClauseSink* sink, const BvLitList& bits) {
  const List* c = lookup(t);
  if (c == nullptr) {
    add_to_cache(t, new_list(bits));
    return;
  }
  SinkScope scope(sink_, sink);
  for (size_t i = 0; i < bits.size(); ++i) {
    emit({-(*c)[i], bits[i]});
    emit({(*c)[i], -bits[i]});
  }
}

// Undoes cache entries newest first, up to and including t. Null entries are popped without
// touching the cache. If t is not on the trail, the whole trail is emptied.
void WordClausifier::retract_upto(const Term_* t) {
  while (!trail_.empty()) {
    const Term_* x = trail_.back();
    trail_.pop_back();
    if (x != nullptr) uncache(x);
    if (x == t) break;
  }
}

// Makes lit equivalent to a = b. Returns false, with lit left unconstrained, when some position
// holds complementary literals and the words can never be equal; clauses from walking a and b have
// been emitted by then.
bool WordClausifier::bit_blast_theory_eq(BvLit lit, const Term_* a, const Term_* b,
                                         ClauseSink* sink) {
  SinkScope scope(sink_, sink);
  if (!Base::is_cached(a)) walk(a);
  if (!Base::is_cached(b)) walk(b);
  const List& la = bits_of(a);
  const List& lb = bits_of(b);
  for (size_t i = 0; i < la.size(); ++i)
    if (la[i] == -lb[i]) return false;
  const BvLit e = word_equal(la, lb, l_undef);
  emit({e, -lit});
  emit({-e, lit});
  return true;
}

void WordClausifier::notify_interface_term(const Term_* t, ClauseSink* sink) {
  if (!Base::is_cached(t)) bit_blast(t, sink);
}

// Gives each bit a fresh atom equivalent to the cached literal, even where that literal is a
// constant or repeats, so out holds distinct atoms. The term's bits must already be available, as
// nothing is walked here.
bool WordClausifier::make_bits(const Term_* t, BvLitList& out, ClauseSink* sink) {
  SinkScope scope(sink_, sink);
  const List& c = bits_of(t);
  out.assign(c.size(), l_undef);
  for (size_t i = 0; i < c.size(); ++i) {
    const BvLit a = sink_->new_atom();
    out[i] = a;
    emit({-a, c[i]});
    emit({a, -c[i]});
  }
  return true;
}

// ---- Gates -------------------------------------------------------------------

void WordClausifier::emit_numbered(bool traced, int k, std::initializer_list<BvLit> lits) {
  if (traced) {
    Logger& l = log(4) << k << ";";
    for (BvLit x : lits) l << " " << x;
    l << endlog;
  }
  emit(lits);
}

BvLit WordClausifier::bit_and(BvLit a, BvLit b) {
  trace(3, "bit_and ");
  if (a == b) return b;
  // Folding here and in the other gates saves an atom and its clauses, so a result may be a
  // constant or one of the inputs.
  if (a == -b || a == l_false || b == l_false) return l_false;
  if (a == l_true) return b;
  if (b == l_true) return a;
  const BvLit w = sink_->new_atom();
  emit({-a, -b, w});
  emit({a, -w});
  emit({b, -w});
  return w;
}

BvLit WordClausifier::bit_or(BvLit a, BvLit b) {
  trace(3, "bit_or ");
  if (a == l_true || b == l_true) return l_true;
  if (a == l_false) return b;
  if (b == l_false) return a;
  if (a == b) return b;
  if (a == -b) return l_true;
  const BvLit w = sink_->new_atom();
  emit({-a, w});
  emit({-b, w});
  emit({a, b, -w});
  return w;
}

BvLit WordClausifier::bit_xor(BvLit a, BvLit b) {
  trace(3, "bit xor ");
  if (a == l_false) return b;
  if (a == l_true) return -b;
  if (b == l_false) return a;
  if (b == l_true) return -a;
  if (a == b) return l_false;
  if (a == -b) return l_true;
  const BvLit w = sink_->new_atom();
  emit({-a, -b, -w});
  emit({a, b, -w});
  emit({-a, b, w});
  emit({a, -b, w});
  return w;
}

BvLit WordClausifier::bit_ite(BvLit c, BvLit t, BvLit e) {
  trace(3, "bit ite ");
  if (c == l_false) return e;
  if (c == l_true) return t;
  if (t == e) return e;
  // With constant branches the result is the condition or its negation. A single constant branch
  // is not folded and enters the clauses below as a literal.
  if (t == l_true && e == l_false) return c;
  if (t == l_false && e == l_true) return -c;
  const BvLit w = sink_->new_atom();
  emit({-c, -t, w});
  emit({-c, t, -w});
  emit({c, -e, w});
  emit({c, e, -w});
  return w;
}

// Per position, only what the variable inputs need: nothing for constants,
// a wire for one variable input, a xor and an and/or gate for two, and a
// full adder with fresh sum and carry for three.
void WordClausifier::full_adder(BvLit& sum, BvLit& carry, BvLit x, BvLit y, BvLit cin) {
  trace(3, "full adder ");
  // t counts the true constants; the false ones add nothing and drop out. Inputs are passed by
  // value, so a caller may use one variable for both cin and carry.
  const int t = (x == l_true) + (y == l_true) + (cin == l_true);
  if (logging(5)) log(5) << "sum_consts " << t << endlog;
  BvLit vars[3];
  int nv = 0;
  for (BvLit l : {x, y, cin})
    if (!l.is_const()) vars[nv++] = l;
  if (nv == 0) {
    carry = t >= 2 ? l_true : l_false;
    sum = (t & 1) != 0 ? l_true : l_false;
  } else if (nv == 1) {
    const BvLit a = vars[0];
    // One variable a plus t ones: for t = 1 the total is a + 1, so the sum is -a and the carry is
    // a; for t = 2 the sum is a and the carry is true.
    sum = t == 1 ? -a : a;
    carry = t == 0 ? l_false : (t == 1 ? a : l_true);
  } else if (nv == 2) {
    const BvLit a = vars[0];
    const BvLit b = vars[1];
    if (a == b) {
      // Equal inputs add up to 2a, so the carry is a and the sum is just the constant.
      sum = t == 1 ? l_true : l_false;
      carry = a;
    } else if (t == 0) {
      sum = bit_xor(a, b);
      carry = bit_and(a, b);
    } else {
      // With a constant one, a = 1 and b = 0 total 2: sum 0, carry 1, which matches the negated
      // xor and the or.
      sum = -bit_xor(a, b);
      carry = bit_or(a, b);
    }
  } else {
    const BvLit s = sink_->new_atom();
    // The first eight clauses fix s to the parity of the inputs, one per input combination. The
    // six after them make c the majority: any two true inputs force it true, any two false ones
    // force it false.
    emit({-x, -y, -cin, s});
    emit({-x, -y, cin, -s});
    emit({-x, y, -cin, -s});
    emit({x, -y, -cin, -s});
    emit({-x, y, cin, s});
    emit({x, -y, cin, s});
    emit({x, y, -cin, s});
    emit({x, y, cin, -s});
    const BvLit c = sink_->new_atom();
    emit({-x, -y, c});
    emit({-x, -cin, c});
    emit({-y, -cin, c});
    emit({x, y, -c});
    emit({x, cin, -c});
    emit({cin, y, -c});
    sum = s;
    carry = c;
  }
}

// ---- Comparisons and equality -------------------------------------------------

BvLit WordClausifier::word_ult(const BvLitList& a, const BvLitList& b, BvLit want) {
  trace(3, "wordt ult ");
  const bool traced = logging(4);
  if (traced) log(4) << list_text(a) << " < " << list_text(b) << endlog;
  const size_t n = a.size();
  BvLit w = l_false;
  for (size_t i = 0; i < n; ++i) {
    const BvLit x = a[i];
    const BvLit y = b[i];
    BvLit v;
    if (x == l_false) {
      v = bit_ite(y, l_true, w);
    } else if (x == l_true) {
      v = bit_ite(y, w, l_false);
    } else if (y == l_false) {
      v = bit_ite(-x, w, l_false);
    } else if (y == l_true) {
      v = bit_ite(x, w, l_true);
    } else {
      // want can serve as the output atom only at the top position, and only if both bits there
      // are variables. Otherwise the result is another literal, and the caller has to link it to
      // want.
      v = (i == n - 1 && want != l_undef) ? want : sink_->new_atom();
      emit_numbered(traced, 1, {x, y, w, -v});
      emit_numbered(traced, 2, {x, y, -w, v});
      emit_numbered(traced, 3, {x, -y, v});
      emit_numbered(traced, 4, {-x, y, -v});
      emit_numbered(traced, 5, {-x, -y, w, -v});
      emit_numbered(traced, 6, {-x, -y, -w, v});
    }
    if (traced)
      log(4) << "i = " << i << " x = " << x << " y = " << y << " w = " << w << " v = " << v
             << endlog;
    w = v;
  }
  return w;
}

BvLit WordClausifier::word_ule(const BvLitList& a, const BvLitList& b, BvLit want) {
  trace(3, "word_ule ");
  if (logging(4)) log(4) << list_text(a) << " <=u " << list_text(b) << endlog;
  const size_t n = a.size();
  // Same scan as word_ult, but equal words must give true, so the empty prefix starts as true.
  BvLit w = l_true;
  for (size_t i = 0; i < n; ++i) {
    const BvLit x = a[i];
    const BvLit y = b[i];
    BvLit v;
    if (x == l_true) {
      v = bit_and(y, w);
    } else if (x == l_false) {
      v = bit_or(y, w);
    } else if (y == l_true) {
      v = bit_or(-x, w);
    } else if (y == l_false) {
      v = bit_and(-x, w);
    } else {
      v = (i == n - 1 && want != l_undef) ? want : sink_->new_atom();
      emit({-x, -y, -w, v});
      emit({-x, -y, w, -v});
      emit({-x, y, -v});
      emit({x, -y, v});
      emit({x, y, -w, v});
      emit({x, y, w, -v});
    }
    w = v;
  }
  return w;
}

BvLit WordClausifier::word_equal(const BvLitList& a, const BvLitList& b, BvLit want) {
  trace(3, "word equal ");
  const size_t n = a.size();
  // e says that all lower positions match; each position narrows it, and identical literals leave
  // it alone.
  BvLit e = l_true;
  for (size_t i = 0; i < n; ++i) {
    const BvLit x = a[i];
    const BvLit y = b[i];
    if (x == l_true) {
      e = bit_and(y, e);
    } else if (x == l_false) {
      e = bit_and(-y, e);
    } else if (y == l_true) {
      e = bit_and(x, e);
    } else if (y == l_false) {
      e = bit_and(-x, e);
    } else if (x == y) {
      // unchanged
    } else if (x == -y) {
      e = l_false;
    } else {
      const BvLit c = (i == n - 1 && want != l_undef) ? want : sink_->new_atom();
      emit({-x, y, -c});
      emit({x, -y, -c});
      // At position 0 e is still true, so the clauses can leave it out.
      if (i > 0) {
        emit({e, -c});
        emit({-x, -y, -e, c});
        emit({x, y, -e, c});
      } else {
        emit({-x, -y, c});
        emit({x, y, c});
      }
      e = c;
    }
  }
  return e;
}

void WordClausifier::compare_hook(const Term_* t, int tag) {
  const List& a = arg(t, 0);
  const List& b = arg(t, 1);
  if (tag == SymbolTag::BV_SLT || tag == SymbolTag::BV_SLE) {
    // The last literal is the sign bit, so the words must not be empty.
    const BvLit sa = a.back();
    const BvLit sb = b.back();
    const BvLit r = tag == SymbolTag::BV_SLT ? word_ult(a, b, l_undef) : word_ule(a, b, l_undef);
    BvLit p;
    if (!sink_->get_proxy(t, &p)) p = sink_->new_atom();
    // With equal signs the unsigned result r is also the signed one, so p follows r. With
    // different signs the negative operand is smaller whatever r says: for two-bit a = 11 and b =
    // 01, r is false for 3 < 1, yet p is true for -1 < 1.
    emit({-sa, -sb, -r, p});
    emit({-sa, -sb, r, -p});
    emit({sa, sb, -r, p});
    emit({sa, sb, r, -p});
    emit({-sa, sb, p});
    emit({sa, -sb, -p});
    store1(t, p);
    return;
  }
  BvLit p = l_undef;
  // Without a proxy p must be l_undef, since the word functions take that to mean no preset
  // output.
  if (tag != SymbolTag::BV_COMP && !sink_->get_proxy(t, &p)) p = l_undef;
  BvLit r;
  if (tag == SymbolTag::BV_ULT) {
    r = word_ult(a, b, p);
  } else if (tag == SymbolTag::BV_ULE) {
    r = word_ule(a, b, p);
  } else {
    r = word_equal(a, b, p);
  }
  // Constant folding can bypass the requested output, so r is tied to the proxy here and the proxy
  // is what gets stored.
  if (p != l_undef && r != p) {
    emit({-r, p});
    emit({-p, r});
    r = p;
  }
  store1(t, r);
}

}  // namespace bv
}  // namespace zelk
