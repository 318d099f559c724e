// Probes of the process's processor time and memory, the machine's total
// memory, and the local broken-down time, for the solver's statistics and
// trace stamps. Nothing here reports an error: an unreadable source gives 0.
// Memory figures are kept in 64 bits throughout.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace zelk {

double get_cpu_time_sec();
std::int64_t get_mem_used_bytes();
std::int64_t get_mem_allocated_bytes();
std::int64_t get_total_system_memory_bytes();
struct tm get_local_time(const time_t* t);

namespace probes {
// Field n (from 0) of a memory status file in the "/proc/<pid>/statm" layout;
// 0 when the file cannot be read.
std::int64_t read_statm_field(const std::string& path, int n);
// The "MemTotal" figure of a file in the "/proc/meminfo" layout, in bytes;
// 0 when the first line does not match.
std::int64_t read_mem_total_bytes(const std::string& path);
// The same figures as the public probes, from a given status file.
std::int64_t mem_used_bytes(const std::string& statm_path, std::int64_t page_size);
std::int64_t mem_allocated_bytes(const std::string& statm_path, std::int64_t page_size);
}  // namespace probes

}  // namespace zelk
