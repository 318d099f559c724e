#include "solver/api/bv_literal.hpp"

#include <gmp.h>

#include <cctype>

#include "solver/base/exception.hpp"
#include "solver/base/qnumber.hpp"
#include "solver/base/qnumber_gmp.hpp"
#include "solver/terms/term_manager.hpp"

namespace zelk {

namespace {

bool bv_literal_digit(char c, int base) {
  if (base == 2) return c == '0' || c == '1';
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Frees the GMP integer on every way out.
struct BvLiteralMpz {
  mpz_t value;
  BvLiteralMpz() { mpz_init(value); }
  ~BvLiteralMpz() { mpz_clear(value); }
  BvLiteralMpz(const BvLiteralMpz&) = delete;
  BvLiteralMpz& operator=(const BvLiteralMpz&) = delete;
};

}  // namespace

const Term_* make_bv_literal(TermManager& tm, const std::string& digits, size_t width, int base) {
  if (base != 2 && base != 16) {
    throw Exception("unsupported base for number: " + std::to_string(base), false);
  }
  for (char c : digits) {
    if (!bv_literal_digit(c, base)) {
      throw Exception("bad value for number in base " + std::to_string(base) + ": " + digits,
                      false);
    }
  }
  QNumber value;
  if (!digits.empty()) {
    // Up to 15 hexadecimal or 62 binary digits fit a machine word; longer
    // literals are read by GMP, digits checked above.
    size_t word_digits = base == 16 ? 15 : 62;
    if (digits.size() <= word_digits) {
      value = static_cast<long>(std::stoul(digits, nullptr, base));
    } else {
      BvLiteralMpz big;
      mpz_set_str(big.value, digits.c_str(), base);
      qnumber_set_mpz(value, big.value);
    }
  }
  return tm.make_bv_number(value, width);
}

}  // namespace zelk
