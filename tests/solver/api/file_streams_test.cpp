/*
 * Checks two input streams: one that reads from a C FILE the caller keeps, and one that joins
 * several stream buffers into a single input. The FILE cases cover the current position, data that
 * stdio has already buffered, a missing file and a read error. The joined cases cover the order of
 * the sources, empty ones and an exception thrown by a source.
 */
#include "solver/api/file_streams.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <ios>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

TEST(FileIstreamTest, ReadsFromTheCurrentPositionAndLeavesTheFileOpen) {
  FILE* f = std::tmpfile();
  ASSERT_NE(f, nullptr);
  std::fputs("skip\nfirst line\nsecond line\n", f);
  std::rewind(f);
  // Five characters "skip\n" and the terminating zero fill the buffer exactly, so the stream
  // starts at "first line".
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

// Characters the FILE buffered already are read, also from a pipe, where
// nothing can be read twice, and from a memory stream, which has no
// descriptor.
TEST(FileIstreamTest, ReadsWhatTheFileHasBufferedWithoutADescriptor) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const char text[] = "xfirst\nsecond";
  ASSERT_EQ(write(fds[1], text, std::strlen(text)), static_cast<ssize_t>(std::strlen(text)));
  // Without closing the write end, reading the pipe to its end would wait forever.
  close(fds[1]);
  FILE* piped = fdopen(fds[0], "r");
  ASSERT_NE(piped, nullptr);
  // This one read lets stdio buffer the other 12 characters too, so a stream that went to the
  // descriptor would miss them.
  EXPECT_EQ(std::fgetc(piped), 'x');
  {
    zelk::file_istream in(piped);
    std::ostringstream rest;
    rest << in.rdbuf();
    EXPECT_EQ(rest.str(), "first\nsecond");
  }
  std::fclose(piped);

  char memory[] = "(assert true)";
  FILE* mem = fmemopen(memory, std::strlen(memory), "r");
  ASSERT_NE(mem, nullptr);
  {
    zelk::file_istream in(mem);
    std::string all;
    std::getline(in, all);
    EXPECT_EQ(all, "(assert true)");
    EXPECT_FALSE(in.bad());
  }
  std::fclose(mem);
}

TEST(FileIstreamTest, ReadErrorBreaksTheStream) {
  FILE* directory = std::fopen(".", "r");
  ASSERT_NE(directory, nullptr);
  {
    zelk::file_istream in(directory);
    // A directory can be opened for reading, but the read fails. The reader sees end of input, and
    // only badbit tells it from a normal end.
    EXPECT_EQ(in.get(), std::char_traits<char>::eof());
    EXPECT_TRUE(in.bad());
  }
  std::fclose(directory);
}

// A source that fails on its second read.
class FailingBuf : public std::streambuf {
 protected:
  // The first call supplies 'a' and 'b'; the next comes once both are consumed, and throws.
  int_type underflow() override {
    if (reads_++ > 0) throw std::runtime_error("source failed");
    setg(text_, text_, text_ + 2);
    return 'a';
  }

 private:
  int reads_ = 0;
  char text_[2] = {'a', 'b'};
};

TEST(MultiIstreamTest, ReadsTheSourcesInTurn) {
  std::stringbuf head("(head ", std::ios_base::in);
  // An empty source in the middle must be passed over, not taken for the end of the whole input.
  std::stringbuf empty("", std::ios_base::in);
  std::istringstream body_stream(std::string(10000, 'x'));
  std::stringbuf tail(")", std::ios_base::in);
  zelk::multi_istream in({&head, &empty, body_stream.rdbuf(), &tail});
  std::ostringstream all;
  all << in.rdbuf();
  EXPECT_EQ(all.str(), "(head " + std::string(10000, 'x') + ")");
  EXPECT_EQ(in.get(), std::char_traits<char>::eof());
  EXPECT_EQ(body_stream.rdbuf()->in_avail(), 0) << "the source was consumed";

  zelk::multi_istream none({});
  EXPECT_EQ(none.get(), std::char_traits<char>::eof());
}

TEST(MultiIstreamTest, FailureOfASourceReachesTheReaderWhenAsked) {
  FailingBuf failing;
  zelk::multi_istream in({&failing});
  // A stream normally swallows an exception from its buffer and only sets badbit. With badbit in
  // the mask it rethrows the original, so the runtime_error arrives unchanged.
  in.exceptions(std::ios_base::badbit);
  EXPECT_EQ(in.get(), 'a');
  EXPECT_EQ(in.get(), 'b');
  EXPECT_THROW(in.get(), std::runtime_error);
}

}  // namespace
