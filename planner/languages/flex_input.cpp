#include "planner/languages/flex_input.hpp"

#include <istream>

#include "planner/languages/parser_error.hpp"

namespace ruvex {

namespace {

// A stream that stopped for any reason but its end lost text.
void check_stream(const std::istream& in) {
  if (in.bad() || (in.fail() && !in.eof())) throw ParserError("Error while reading the input");
}

}  // namespace

int flex_get_input(std::istream* in, char* buf, long max_size) {
  long count = 0;
  while (count < max_size) {
    // Everything at hand, across the stream's own buffer refills: a scanner
    // in the middle of a long token scans it again after every refill, so
    // few large refills keep reading linear.
    const std::streamsize got = in->readsome(buf + count, max_size - count);
    check_stream(*in);
    if (got > 0) {
      count += got;
      continue;
    }
    if (count > 0 || in->eof()) break;
    const int c = in->get();
    if (in->fail()) {
      check_stream(*in);
      break;
    }
    buf[count++] = static_cast<char>(c);
  }
  return static_cast<int>(count);
}

}  // namespace ruvex
