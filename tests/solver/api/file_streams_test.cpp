#include "solver/api/file_streams.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

TEST(FileIstreamTest, ReadsFromTheCurrentPositionAndLeavesTheFileOpen) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("skip\nfirst line\nsecond line\n", f);
  std::rewind(f);
  char head[6];
  ASSERT_NE(std::fgets(head, sizeof head, f), nullptr);
  {
    zelk::file_istream in(f);
    std::string line;
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "first line");
    ASSERT_TRUE(std::getline(in, line));
    EXPECT_EQ(line, "second line");
    EXPECT_FALSE(std::getline(in, line));
  }
  // Still the caller's, and open.
  EXPECT_EQ(std::fseek(f, 0, SEEK_SET), 0);
  EXPECT_EQ(std::fgetc(f), 's');
  std::fclose(f);
}

TEST(FileIstreamTest, NullFileMeetsEndOfInputAtOnce) {
  zelk::file_istream in(nullptr);
  std::string word;
  EXPECT_FALSE(in >> word);
  EXPECT_TRUE(in.eof() || in.fail());
}

}  // namespace
