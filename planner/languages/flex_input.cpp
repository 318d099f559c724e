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
  while (max_size > 0) {
    std::streamsize got = in->readsome(buf, max_size);
    check_stream(*in);
    if (got > 0 || in->eof()) {
      count += got;
      break;
    }
    int c = in->get();
    if (in->fail()) {
      check_stream(*in);
      break;
    }
    *buf++ = static_cast<char>(c);
    ++count;
    --max_size;
  }
  return static_cast<int>(count);
}

}  // namespace ruvex
