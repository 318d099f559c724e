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
  while (max_size > 0) {
    std::streamsize got = in->readsome(buf, static_cast<std::streamsize>(max_size));
    check_input_stream(*in);
    if (got > 0 || in->eof()) {
      count += static_cast<std::size_t>(got);
      break;
    }
    int c = in->get();
    check_input_stream(*in);
    if (in->fail()) break;
    *buf++ = static_cast<char>(c);
    ++count;
    --max_size;
  }
  return static_cast<int>(count);
}

}  // namespace zelk
