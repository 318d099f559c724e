/*
 * Feeds the memory probes small files with known figures and checks the byte counts they derive,
 * then asks the live system for plausible values. The parsing probes take a path, so a temporary
 * file can replace the system's own.
 */
#include "solver/base/resource_usage.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace zelk {
namespace {

struct TempFile {
  std::string path;
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/zelk_probe_XXXXXX";
    // mkstemp overwrites the X characters in place, so the name must be a writable array and is
    // copied afterwards.
    int fd = mkstemp(name);
    path = name;
    close(fd);
    std::ofstream(path) << text;
  }
  ~TempFile() { std::remove(path.c_str()); }
};

TEST(ResourceUsage, StatusFileFields) {
  TempFile f("1000 250 40 10 0 300 0\n");
  EXPECT_EQ(probes::mem_used_bytes(f.path, 4096), 250 * 4096);
  // 950 pages is 1000 less 40 and 10.
  EXPECT_EQ(probes::mem_allocated_bytes(f.path, 4096), 950 * 4096);
  TempFile short_text("77 5");
  EXPECT_EQ(probes::read_statm_field(short_text.path, 4), 77);
  EXPECT_EQ(probes::read_statm_field("/nonexistent/statm", 1), 0);
  EXPECT_EQ(probes::mem_allocated_bytes("/nonexistent/statm", 4096), 0);
}

TEST(ResourceUsage, LargeFiguresStayIn64Bits) {
  TempFile f("3000000000 2600000000 0 0 0 0 0\n");  // pages beyond 2^31, above 2 TiB in bytes
  EXPECT_EQ(probes::mem_used_bytes(f.path, 4096), 2600000000LL * 4096);
  TempFile m("MemTotal:       4294967296 kB\nMemFree: 1 kB\n");
  EXPECT_EQ(probes::read_mem_total_bytes(m.path), 4294967296LL * 1024);
}

TEST(ResourceUsage, MemTotal) {
  TempFile m("MemTotal:       16777216 kB\n");
  EXPECT_EQ(probes::read_mem_total_bytes(m.path), 17179869184LL);
  TempFile bad("MemFree: 1 kB\nMemTotal: 5 kB\n");
  // MemTotal counts only on the first line.
  EXPECT_EQ(probes::read_mem_total_bytes(bad.path), 0);
  EXPECT_GT(get_total_system_memory_bytes(), 0);
}

TEST(ResourceUsage, LiveProbes) {
  EXPECT_GT(get_mem_used_bytes(), 0);
  EXPECT_GT(get_mem_allocated_bytes(), 0);
  double t0 = get_cpu_time_sec();
  volatile double x = 0;
  for (int i = 0; i < 2000000; ++i) x = x + i;
  EXPECT_GE(get_cpu_time_sec(), t0);
  time_t zero = 0;
  struct tm tm = get_local_time(&zero);
  // Second 0 is 1 January 1970, still 1969 in zones west of Greenwich; tm_year counts from 1900.
  EXPECT_TRUE(tm.tm_year == 70 || tm.tm_year == 69);
}

}  // namespace
}  // namespace zelk
