/*
 * Builds the solver's name and a one-line version text from values fixed at compile time, so the
 * date and time are those of this source's own compilation, not of the link.
 */
#include "solver/api/version.hpp"

#include <gmp.h>

#include <cstring>
#include <sstream>

#include "solver/api/build_info.hpp"

namespace zelk {

std::string program_name() { return "Lintova5"; }

std::string program_version() {
  // __DATE__ pads a one-digit day with a blank: "Jan  5 2024".
  std::string date = __DATE__;
  // Index 4 holds the pad: "Jan  5 2024" becomes "Jan 5 2024", while "Jan 15 2024" has a digit
  // there and stays as it is.
  if (date.size() > 4 && date[4] == ' ') date.erase(4, 1);
  std::ostringstream out;
  out << program_name() << " version " << ZELK_RELEASE << " (" << ZELK_REVISION << ") (" << date
      << " " << __TIME__ << ", gmp " << __GNU_MP_VERSION << "." << __GNU_MP_VERSION_MINOR << "."
      << __GNU_MP_VERSION_PATCHLEVEL << ", ";
#if defined(__clang__)
  // Clang defines __GNUC__ too, so it has to be tested before gcc.
  out << "clang " << __clang_major__ << "." << __clang_minor__ << "." << __clang_patchlevel__;
#elif defined(__GNUC__)
  out << "gcc " << __GNUC__ << "." << __GNUC_MINOR__ << "." << __GNUC_PATCHLEVEL__;
#else
  out << "cc 0.0.0";
#endif
  out << ", " << 8 * sizeof(void*) << "-bit)";
  return out.str();
}

}  // namespace zelk
