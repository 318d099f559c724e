// What the two file writers (ANML and PDDL) do with the name they are given:
// they write into what it names (through links, into devices), replace only
// regular files, report a failed write, and leave nothing behind when they
// refuse.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ruvex.h"
#include "tests/planner/capi/capi_test_support.hpp"

namespace {

using ruvex::test::last_error;

namespace fs = std::filesystem;

const char* const kProblem =
    "fluent boolean p;\naction go() { duration := 1; [end] p := true; };\n"
    "[start] p := false;\n[end] p;\n";
// A problem the PDDL writer refuses: an integer fluent has no PDDL 2.1 text.
const char* const kUnwritable = "fluent integer n := 0;\n";

class WriterTargetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ruvex_reset_error_message();
    env_ = ruvex_env_new();
    dir_ = fs::temp_directory_path() /
           ("ruvex_writer_" + std::to_string(::getpid()) + "_" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    problem_ = ruvex_parse_anml(env_, file("in.anml", kProblem).c_str());
    ASSERT_FALSE(ruvex_problem_is_error(problem_)) << last_error();
  }
  void TearDown() override {
    ruvex_problem_destroy(problem_);
    ruvex_env_destroy(env_);
    ruvex_reset_error_message();
    fs::remove_all(dir_);
  }
  std::string file(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  std::string path(const std::string& name) const { return (dir_ / name).string(); }
  // A character device node of the memory devices (major 1) in the folder;
  // an empty reason when it could be made and opened.
  std::string make_device(const std::string& node, unsigned minor) const {
    if (::geteuid() != 0) return "making a device node needs root";
    if (::mknod(node.c_str(), S_IFCHR | 0666, makedev(1, minor)) != 0)
      return "mknod failed: " + std::string(std::strerror(errno));
    const int fd = ::open(node.c_str(), O_WRONLY);
    if (fd < 0) return "the temporary folder's file system opens no devices (nodev)";
    ::close(fd);
    return "";
  }
  static std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string anml_text() const {
    char* text = ruvex_problem_get_anml(problem_);
    std::string out = text == nullptr ? "" : std::string(text) + "\n";
    std::free(text);
    return out;
  }

  ruvex_env env_{};
  ruvex_problem problem_{};
  fs::path dir_;
};

// Each writer as a function of one target name: the ANML writer, and the
// PDDL writer with the name as its domain file (its problem file beside it).
struct Writer {
  const char* what;
  std::function<int(ruvex_problem, const std::string&, const std::string&)> write;
};

const std::vector<Writer>& writers() {
  static const std::vector<Writer> table = {
      {"anml", [](ruvex_problem p, const std::string& name,
                  const std::string&) { return ruvex_dump_anml(p, name.c_str()); }},
      {"pddl",
       [](ruvex_problem p, const std::string& name, const std::string& other) {
         return ruvex_dump_pddl(p, name.c_str(), other.c_str());
       }},
  };
  return table;
}

// A link is followed: its target gets the text and the link stays a link,
// whether the target exists, is named relative to the link's folder, or is
// missing (a dangling link creates its target).
TEST_F(WriterTargetsTest, WritesThroughSymbolicLinks) {
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    fs::remove_all(dir_ / "sub");
    fs::create_directories(dir_ / "sub");
    const std::string target = file("sub/target.txt", "old text");
    fs::create_symlink(target, dir_ / "absolute.lnk");
    fs::create_symlink("sub/target.txt", dir_ / "relative.lnk");
    fs::create_symlink("relative.lnk", dir_ / "chain.lnk");
    fs::create_symlink("sub/missing.txt", dir_ / "dangling.lnk");
    for (const char* link : {"absolute.lnk", "relative.lnk", "chain.lnk", "dangling.lnk"}) {
      SCOPED_TRACE(link);
      ASSERT_EQ(w.write(problem_, path(link), path("other.pddl")), 0) << last_error();
      EXPECT_TRUE(fs::is_symlink(dir_ / link));
      const std::string written = slurp(path(link));
      EXPECT_NE(written, "old text");
      EXPECT_FALSE(written.empty());
      if (std::string(w.what) == "anml") {
        EXPECT_EQ(written, anml_text());
      }
    }
    EXPECT_EQ(slurp(target), slurp(path("absolute.lnk")));
    EXPECT_EQ(slurp(path("sub/missing.txt")), slurp(target));
    for (const char* link : {"absolute.lnk", "relative.lnk", "chain.lnk", "dangling.lnk"})
      fs::remove(dir_ / link);
  }
  // A link that points at itself has no end: refused, nothing created.
  fs::create_symlink("loop.lnk", dir_ / "loop.lnk");
  EXPECT_EQ(ruvex_dump_anml(problem_, path("loop.lnk").c_str()), -1);
  EXPECT_EQ(last_error(), "Unable to open file '" + path("loop.lnk") + "' for writing!");
}

// A device node made in the folder stays the device: the text goes into it.
TEST_F(WriterTargetsTest, WritesIntoADeviceNode) {
  // The null device's numbers: whatever is written disappears.
  const std::string node = path("null.dev");
  if (const std::string reason = make_device(node, 3); !reason.empty()) GTEST_SKIP() << reason;
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    ASSERT_EQ(w.write(problem_, node, path("other.pddl")), 0) << last_error();
    struct stat st;
    ASSERT_EQ(::lstat(node.c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
  }
}

// A pipe gets the text when a reader waits at its other end; without one the
// call is refused at once instead of waiting for a reader forever.
TEST_F(WriterTargetsTest, WritesIntoAPipeThatHasAReader) {
  const std::string pipe = path("pipe");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  EXPECT_EQ(ruvex_dump_anml(problem_, pipe.c_str()), -1);
  EXPECT_EQ(last_error(), "Unable to open file '" + pipe + "' for writing!");

  // The reader opens first; the text is far smaller than the pipe's buffer,
  // so the whole call runs before the reader reads.
  const int reader = ::open(pipe.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_EQ(ruvex_dump_anml(problem_, pipe.c_str()), 0) << last_error();
  std::string read;
  char buffer[4096];
  for (ssize_t n; (n = ::read(reader, buffer, sizeof buffer)) > 0;)
    read.append(buffer, static_cast<std::size_t>(n));
  ::close(reader);
  EXPECT_EQ(read, anml_text());
  EXPECT_TRUE(fs::is_fifo(pipe));

  // A pipe of this process named by its descriptor, as /dev/stdout names
  // standard output: the link names no path, only the system can follow it.
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const std::string by_descriptor = "/proc/self/fd/" + std::to_string(ends[1]);
  if (fs::exists(by_descriptor)) {
    EXPECT_EQ(ruvex_dump_anml(problem_, by_descriptor.c_str()), 0) << last_error();
    ::close(ends[1]);
    read.clear();
    for (ssize_t n; (n = ::read(ends[0], buffer, sizeof buffer)) > 0;)
      read.append(buffer, static_cast<std::size_t>(n));
    EXPECT_EQ(read, anml_text());
  } else {
    ::close(ends[1]);
  }
  ::close(ends[0]);
}

// A full device refuses the text: the call fails and says why, and the
// device is still a device. Root gets a node of its own in the folder (a
// writer that replaced its target would replace the system's /dev/full);
// others write into /dev/full, which they could not replace.
TEST_F(WriterTargetsTest, FullDeviceIsAFailureWithItsReason) {
  std::string full = "/dev/full";
  std::vector<std::string> before = {"in.anml"};
  if (::geteuid() == 0) {
    full = path("full.dev");
    if (const std::string reason = make_device(full, 7); !reason.empty()) GTEST_SKIP() << reason;
    before.insert(before.begin(), "full.dev");
  } else if (!fs::is_character_file(full)) {
    GTEST_SKIP() << "no /dev/full on this system";
  }
  const std::string refusal = "Unable to write file '" + full + "': No space left on device";
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    ruvex_reset_error_message();
    EXPECT_EQ(w.write(problem_, full, path("other.pddl")), -1);
    EXPECT_EQ(last_error(), refusal);
    EXPECT_TRUE(fs::is_character_file(full));
    // The PDDL writer's other file is not written either.
    EXPECT_EQ(entries(), before);
  }
  // Also as the problem file, after a domain file that could be written.
  const std::string domain = file("old-domain.pddl", "old domain");
  before.push_back("old-domain.pddl");
  EXPECT_EQ(ruvex_dump_pddl(problem_, domain.c_str(), full.c_str()), -1);
  EXPECT_EQ(last_error(), refusal);
  EXPECT_EQ(slurp(domain), "old domain");
  EXPECT_TRUE(fs::is_character_file(full));
  EXPECT_EQ(entries(), before);
}

// A refused call creates nothing and changes nothing: a problem the PDDL
// writer cannot write, an unwritable second name, the same file named twice.
TEST_F(WriterTargetsTest, RefusedCallsCreateNothing) {
  ruvex_problem integer = ruvex_parse_anml(env_, file("n.anml", kUnwritable).c_str());
  ASSERT_FALSE(ruvex_problem_is_error(integer)) << last_error();
  const std::vector<std::string> before = {"in.anml", "n.anml"};

  EXPECT_EQ(ruvex_dump_pddl(integer, path("d.pddl").c_str(), path("p.pddl").c_str()), -1);
  EXPECT_EQ(last_error(),
            "InvalidParameterError: The type of a fluent has to be boolean or rational only! "
            "Fluent 'n' is of type integer");
  EXPECT_EQ(entries(), before);

  const std::string bad = path("no-such-folder/p.pddl");
  EXPECT_EQ(ruvex_dump_pddl(problem_, path("d.pddl").c_str(), bad.c_str()), -1);
  EXPECT_EQ(last_error(), "Unable to open file '" + bad + "' for writing!");
  EXPECT_EQ(entries(), before);

  // A folder is no file to write, nor is the empty name.
  EXPECT_EQ(ruvex_dump_anml(problem_, dir_.c_str()), -1);
  EXPECT_EQ(last_error(), "Unable to open file '" + dir_.string() + "' for writing!");
  EXPECT_EQ(ruvex_dump_anml(problem_, ""), -1);
  EXPECT_EQ(last_error(), "Unable to open file '' for writing!");
  EXPECT_EQ(entries(), before);

  // The same file, by the same name, another spelling or a link.
  fs::create_symlink("d.pddl", dir_ / "d.lnk");
  const std::string old_domain = file("d.pddl", "old domain");
  const std::vector<std::string> with_domain = {"d.lnk", "d.pddl", "in.anml", "n.anml"};
  for (const std::string& other :
       {path("d.pddl"), (dir_ / "." / "d.pddl").string(), path("d.lnk")}) {
    SCOPED_TRACE(other);
    ruvex_reset_error_message();
    EXPECT_EQ(ruvex_dump_pddl(problem_, old_domain.c_str(), other.c_str()), -1);
    EXPECT_EQ(last_error(), "InvalidParameterError: The domain file '" + old_domain +
                                "' and the problem file '" + other + "' are the same file");
    EXPECT_EQ(slurp(old_domain), "old domain");
    EXPECT_EQ(entries(), with_domain);
  }
  // Two names of one new file are refused as well.
  const std::string fresh = path("fresh.pddl");
  EXPECT_EQ(ruvex_dump_pddl(problem_, fresh.c_str(), fresh.c_str()), -1);
  EXPECT_EQ(entries(), with_domain);
  ruvex_problem_destroy(integer);
}

// A regular file that may not be written is not replaced behind its
// permissions' back. Root may write any file, so as root the call is made by
// a child process that runs as an ordinary user.
TEST_F(WriterTargetsTest, ReadOnlyFileIsNotReplaced) {
  const std::string target = file("locked.anml", "old text");
  fs::permissions(target, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  auto refused = [&] {
    return ruvex_dump_anml(problem_, target.c_str()) == -1 &&
           last_error() == "Unable to open file '" + target + "' for writing!";
  };
  if (::geteuid() != 0) {
    EXPECT_TRUE(refused());
  } else {
    // The folder takes new files from anyone: only the file's own
    // permissions stand in the way.
    fs::permissions(dir_, fs::perms::all);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      const bool dropped = ::setgid(65534) == 0 && ::setuid(65534) == 0;
      ::_exit(!dropped ? 2 : refused() ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
  }
  EXPECT_EQ(slurp(target), "old text");
  EXPECT_EQ(entries(), (std::vector<std::string>{"in.anml", "locked.anml"}));
}

// A name as long as the folder takes (and nearly so) is written like any
// other: the temporary file beside it has a name of its own that fits, and
// none is left behind.
TEST_F(WriterTargetsTest, NamesAsLongAsTheFolderTakesAreWritten) {
  const long longest = ::pathconf(dir_.c_str(), _PC_NAME_MAX);
  ASSERT_GT(longest, 20);
  for (const Writer& w : writers()) {
    SCOPED_TRACE(w.what);
    for (long length : {longest - 12, longest - 1, longest}) {
      SCOPED_TRACE(length);
      const std::string name(static_cast<std::size_t>(length), w.what[0]);
      // Twice: a new file, then a replaced one.
      for (int round = 0; round < 2; ++round) {
        ruvex_reset_error_message();
        ASSERT_EQ(w.write(problem_, path(name), path("other.pddl")), 0) << last_error();
        EXPECT_FALSE(slurp(path(name)).empty());
      }
      if (std::string(w.what) == "anml") {
        EXPECT_EQ(slurp(path(name)), anml_text());
      }
      std::vector<std::string> expected = {"in.anml", name};
      if (std::string(w.what) == "pddl") expected.push_back("other.pddl");
      std::sort(expected.begin(), expected.end());
      EXPECT_EQ(entries(), expected);
      fs::remove(path(name));
      fs::remove(path("other.pddl"));
    }
  }
}

}  // namespace
