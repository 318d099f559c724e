#pragma once
// The solver's name and version text.

#include <string>

namespace zelk {

// "Lintova5".
std::string program_name();
// The name, " version ", the release and source revision, then in brackets
// the build date and time, the GMP and compiler versions and the word size.
// No line feed; the same text on every call within one build.
std::string program_version();

}  // namespace zelk
