#include "solver/smtlib/parser_interface.hpp"

#include <istream>

namespace zelk {

namespace {

void check_input_stream(const std::istream& in) {
  if (in.bad()) throw ParserInterface::error("error while reading the input");
}

}  // namespace

int ParserInterface::flex_get_input(std::istream* in, char* buf, std::size_t max_size) {
  std::size_t count = 0;
  while (count < max_size) {
    // Everything at hand, across the stream's own buffer refills: few large
    // refills mean few rescans of a token cut by the end of the scanner's
    // buffer.
    const std::streamsize got = in->readsome(buf + count, static_cast<std::streamsize>(max_size - count));
    check_input_stream(*in);
    if (got > 0) {
      count += static_cast<std::size_t>(got);
      continue;
    }
    if (count > 0 || in->eof()) break;
    const int c = in->get();
    check_input_stream(*in);
    if (in->fail()) break;
    buf[count++] = static_cast<char>(c);
  }
  return static_cast<int>(count);
}

}  // namespace zelk
