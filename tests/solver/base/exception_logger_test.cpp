/*
 * Checks that an exception's message grows through its stream and that copies stay independent,
 * then which messages a logger lets through. A message starts with a section name and ends with
 * endlog or flushlog; a disabled section, a level above the verbosity or the terminal marker can
 * each silence it. The fixture's tests write into a string, while the spinner test opens a
 * pseudo-terminal, because progress output is dropped on an ordinary stream.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <ext/stdio_filebuf.h>
#include <iostream>
#include <sstream>
#include <string>

#include "solver/base/exception.hpp"
#include "solver/base/logger.hpp"

namespace zelk {
namespace {

TEST(Exception, AccumulatesCopiesAndAssigns) {
  Exception e("first", true);
  e.stream() << " more " << 42;
  EXPECT_EQ(e.get_msg(), "first more 42");
  EXPECT_STREQ(e.what(), "first more 42");
  Exception copy(e);
  EXPECT_EQ(copy.get_msg(), "first more 42");
  copy.stream() << "!";
  EXPECT_EQ(e.get_msg(), "first more 42");
  Exception other("other", false);
  other = copy;
  EXPECT_EQ(other.get_msg(), "first more 42!");  // replaced, not appended
  other.stream() << "?";
  EXPECT_EQ(other.get_msg(), "first more 42!?");
}

struct LoggerFixture : ::testing::Test {
  std::ostringstream out;
  Logger log;
  LoggerFixture() { log.set_stream(out); }
};

TEST_F(LoggerFixture, SectionsGateMessages) {
  log("") << "empty section" << endlog;
  log("DPLL") << "muted" << endlog;
  EXPECT_EQ(out.str(), "empty section\n");
  log.enable_section("DPLL");
  // Enabling twice does not nest: the single disable below mutes the section again.
  log.enable_section("DPLL");
  EXPECT_EQ(log.section_enabled("DPLL"), true);
  EXPECT_EQ(log.section_enabled("ENV"), false);
  log("DPLL") << "a" << 1 << endlog;
  log("ENV") << "b" << endlog;
  log.disable_section("DPLL");
  log.disable_section("NEVER");
  log("DPLL") << "c" << endlog;
  log.enable_section("DPLL");
  log("DPLL") << "d" << endlog;
  log.enable_all_sections(true);
  log("ENV") << "e" << endlog;
  EXPECT_EQ(out.str(), "empty section\na1\nd\ne\n");
}

TEST_F(LoggerFixture, LevelsAndEndings) {
  log.enable_all_sections(true);
  log("X") << loglevel(0) << "zero" << endlog;
  log("X") << loglevel(1) << "one" << endlog;
  // The level set in the previous message does not carry over, and flushlog ends a message without
  // a newline.
  log("X") << "back at 0" << flushlog;
  log.set_verbosity(-1);
  log("X") << loglevel(0) << "never" << endlog;
  log.set_verbosity(2);
  log("X") << loglevel(2) << "two" << endlog;
  EXPECT_EQ(out.str(), "zero\nback at 0two\n");
}

TEST_F(LoggerFixture, TtyLogMutesOnOrdinaryStreams) {
  log.set_verbosity(5);
  // Once TTYLog has muted the message on a stream that is no terminal, a later loglevel(0) does
  // not bring the text back.
  log("") << "a" << TTYLog() << "b" << loglevel(0) << "c" << endlog;
  log("") << "d" << endlog;
  // The muted message's ending writes no newline either.
  EXPECT_EQ(out.str(), "ad\n");
  EXPECT_FALSE(is_terminal(std::cout));
  EXPECT_FALSE(is_terminal(std::cin));
  EXPECT_FALSE(is_terminal(out));
  log.enable_interactive_progress(true);
  log.show_interactive_progress();
  EXPECT_EQ(out.str(), "ad\n");
}

TEST(Logger, SpinnerOnATerminal) {
  int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0)
    GTEST_SKIP() << "no pseudo-terminal";
  int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  // The buffer takes over the slave descriptor and closes it when destroyed, so the test closes
  // the master alone.
  __gnu_cxx::stdio_filebuf<char> buf(slave, std::ios::out);
  std::ostream tty(&buf);
  ASSERT_TRUE(is_terminal(tty));
  Logger log;
  log.set_stream(tty);
  log.enable_interactive_progress(true);
  log("") << "x" << endlog;
  for (int i = 0; i < 5; ++i) log.show_interactive_progress();
  log("") << "y" << endlog;
  // 17 bytes are expected: 3 for x and its line end, 5 * 2 for the spinner frames, and 4 for the
  // return, y and its line end.
  char got[64] = {};
  ssize_t n = 0, r;
  while (n < 17 && (r = read(master, got + n, sizeof got - 1 - n)) > 0) n += r;
  close(master);
  // The terminal turns "\n" into "\r\n".
  EXPECT_EQ(std::string(got, n), std::string("x\r\n\r-\r\\\r|\r/\r-\ry\r\n"));
}

}  // namespace
}  // namespace zelk
