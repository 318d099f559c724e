/*
 * Samples process and machine figures from the Linux proc files, getrusage and the C time library.
 * The memory getters build the status path of the calling process and pass it with the page size
 * to the probes, which turn page counts into bytes.
 */
#include "solver/base/resource_usage.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace zelk {

namespace probes {

std::int64_t read_statm_field(const std::string& path, int n) {
  int fd = open(path.c_str(), O_RDONLY | O_NOATIME);
  if (fd < 0) return 0;
  char buf[1025];
  ssize_t got = read(fd, buf, 1024);
  close(fd);
  if (got <= 0) return 0;
  buf[got] = '\0';
  const char* start = buf;
  int spaces = 0;
  for (const char* p = buf; *p != '\0' && spaces < n; ++p) {
    // For "500 120 30 8" and n = 2, the second space puts start at "30"; n = 0 skips the loop and
    // parses from the beginning.
    if (*p == ' ') {
      ++spaces;
      if (spaces == n) start = p + 1;
    }
  }
  if (spaces < n) start = buf;
  // Page counts of large processes exceed 32 bits' worth of bytes; keep 64.
  return static_cast<std::int64_t>(std::strtoll(start, nullptr, 10));
}

std::int64_t read_mem_total_bytes(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "r");
  if (f == nullptr) return 0;
  long long kb = 0;
  // Matching begins at the file's first byte, so the label must lead; matched is 1 once the number
  // is read, whatever unit follows.
  int matched = std::fscanf(f, "MemTotal: %lld kB", &kb);
  std::fclose(f);
  return matched == 1 ? static_cast<std::int64_t>(kb) * 1024 : 0;
}

std::int64_t mem_used_bytes(const std::string& statm_path, std::int64_t page_size) {
  return read_statm_field(statm_path, 1) * page_size;
}

std::int64_t mem_allocated_bytes(const std::string& statm_path, std::int64_t page_size) {
  std::int64_t shared = read_statm_field(statm_path, 2);
  std::int64_t text = read_statm_field(statm_path, 3);
  std::int64_t total = read_statm_field(statm_path, 0);
  // With 500 total, 30 shared and 8 text pages of 4096 bytes this gives 462 * 4096 = 1892352.
  return (total - shared - text) * page_size;
}

}  // namespace probes

namespace {
std::string statm_path() {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/%d/statm", static_cast<int>(getpid()));
  return path;
}
}  // namespace

double get_cpu_time_sec() {
  struct rusage usage;
  // Zeroed first, so a failed getrusage yields 0 seconds.
  std::memset(&usage, 0, sizeof usage);
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec) / 1000000.0 +
         static_cast<double>(usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_stime.tv_usec) / 1000000.0;
}

std::int64_t get_mem_used_bytes() {
  static const std::int64_t page_size = getpagesize();
  return probes::mem_used_bytes(statm_path(), page_size);
}

std::int64_t get_mem_allocated_bytes() {
  return probes::mem_allocated_bytes(statm_path(), getpagesize());
}

std::int64_t get_total_system_memory_bytes() {
  return probes::read_mem_total_bytes("/proc/meminfo");
}

struct tm get_local_time(const time_t* t) {
  struct tm result;
  std::memset(&result, 0, sizeof result);
  // The reentrant form fills the local struct instead of a static one shared between threads.
  localtime_r(t, &result);
  return result;
}

}  // namespace zelk
