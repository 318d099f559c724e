// Writes the planner's option table as a Markdown file, from the table the
// planner registers its options with.
//
// Usage: gen_option_table OUTPUT
#include <cstdio>
#include <fstream>
#include <iostream>

#include "planner/foundation/planner_options.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: " << argv[0] << " OUTPUT\n";
    return 2;
  }
  std::ofstream out(argv[1], std::ios::binary | std::ios::trunc);
  ruvex::write_planner_option_table(out);
  out.close();
  if (!out) {
    std::cerr << argv[0] << ": cannot write " << argv[1] << "\n";
    return 1;
  }
  return 0;
}
