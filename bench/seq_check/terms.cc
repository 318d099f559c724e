// The pieces every theory's generator is made of: numerals, constants, linear
// sums, comparisons and the Boolean skeleton of formulas.
#include "seq_check.hpp"

namespace seqc {

std::string int_text(int v) { return v < 0 ? "(- " + std::to_string(-v) + ")" : std::to_string(v); }
std::string real_text(int v) {
  return v < 0 ? "(- " + std::to_string(-v) + ".0)" : std::to_string(v) + ".0";
}

std::vector<Decl> consts(const std::string& prefix, int n, const std::string& sort) {
  std::vector<Decl> out;
  for (int i = 0; i < n; ++i) out.push_back({prefix + std::to_string(i), {}, sort});
  return out;
}

void append(std::vector<Decl>& to, const std::vector<Decl>& from) {
  to.insert(to.end(), from.begin(), from.end());
}

std::string var(Rng& r, const char* prefix, int n) {
  return std::string(prefix) + std::to_string(r.below(n));
}

std::string lin_int(Rng& r, const char* prefix, int n) {
  const int k = r.range(1, 3);
  std::string s = k > 1 ? "(+" : "";
  for (int i = 0; i < k; ++i) {
    int c = r.range(-4, 4);
    if (c == 0) c = 1;
    std::string t = var(r, prefix, n);
    if (k > 1) s += ' ';
    s += c == 1 ? t : "(* " + int_text(c) + " " + t + ")";
  }
  if (k > 1) s += ")";
  return s;
}

std::string lin_real(Rng& r, const char* prefix, int n) {
  const int k = r.range(1, 3);
  std::string s = k > 1 ? "(+" : "";
  for (int i = 0; i < k; ++i) {
    int c = r.range(-4, 4);
    if (c == 0) c = 1;
    std::string t = var(r, prefix, n);
    std::string cs = r.chance(20) ? "(/ " + std::to_string(c < 0 ? -c : c) + " 3)" : real_text(c < 0 ? -c : c);
    if (c < 0) cs = "(- " + cs + ")";
    if (k > 1) s += ' ';
    s += c == 1 ? t : "(* " + cs + " " + t + ")";
  }
  if (k > 1) s += ")";
  return s;
}

// A generator makes one draw per statement: the order in which a compiler
// evaluates the operands of one expression (or the arguments of one call) is
// unspecified, and a seed would mean another sequence with another compiler.
// Where an expression has several draws they are made last operand first,
// the order in which the seeds' sequences were first made.

std::string cmp(Rng& r, const std::string& a, const std::string& b) {
  static const char* ops[] = {"<=", "<", ">=", ">", "="};
  return "(" + std::string(ops[r.below(5)]) + " " + a + " " + b + ")";
}

// A formula: a random Boolean combination of theory atoms and the Boolean
// constants b0..b2.
std::string formula(const Theory& t, Rng& r, int depth) {
  if (depth <= 0 || r.chance(45)) {
    if (r.chance(15)) return var(r, "b", 3);
    return t.atom(r);
  }
  int k = r.below(10);
  if (k < 3) return "(not " + formula(t, r, depth - 1) + ")";
  const std::string b = formula(t, r, depth - 1);
  const std::string a = formula(t, r, depth - 1);
  const char* op = k < 6 ? "(or " : k < 8 ? "(and " : k < 9 ? "(=> " : "(= ";
  return op + a + " " + b + ")";
}

}  // namespace seqc
