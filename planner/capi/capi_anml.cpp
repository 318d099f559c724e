// C functions that read and write ANML problem files.
//
// A dump never leaves a half-written target behind: the text goes to a new
// temporary file in the target's folder, which replaces the target by a
// rename only once the whole text is written and flushed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "planner/capi/capi_internal.hpp"
#include "planner/foundation/environment.hpp"
#include "planner/languages/anml_reader.hpp"
#include "planner/languages/parser_error.hpp"
#include "planner/model/anml_printer.hpp"
#include "planner/model/problem_instance.hpp"

namespace {

using ruvex::capi::guarded;
using ruvex::capi::null_handle;
using ruvex::capi::set_missing_file_error;
using ruvex::capi::TO_CXX_PTR;

bool declares_nothing(const ruvex::model::ProblemInstanceImpl& p) {
  return p.get_user_types().empty() && p.get_instances().empty() && p.get_fluents().empty() &&
         p.get_constants().empty() && p.get_actions().empty() && p.get_expressions().empty();
}

void require_file_name(const char* filename) {
  if (filename == nullptr) throw ruvex::InvalidParameterError("A file name is required");
}

// A new file next to `target` that only this call uses, opened for writing
// with the permissions a new file gets; its path goes to `path`. -1 when none
// can be made.
int open_temporary(const std::string& target, std::string& path) {
  static std::atomic<unsigned long> counter{0};
  std::filesystem::path t(target);
  std::filesystem::path folder = t.parent_path();
  std::string base = t.filename().string();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string name = "." + base + ".tmp." + std::to_string(::getpid()) + "." +
                       std::to_string(counter.fetch_add(1));
    path = (folder / name).string();
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) return -1;
  }
  return -1;
}

// Removes the temporary file unless it has been renamed over the target.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  ~TemporaryFile() {
    if (!path_.empty()) std::remove(path_.c_str());
  }
  void keep() { path_.clear(); }

 private:
  std::string path_;
};

}  // namespace

extern "C" {

ruvex_problem ruvex_parse_anml(ruvex_env env, const char* filename) {
  return guarded(null_handle<ruvex_problem>(), [&]() -> ruvex_problem {
    ruvex::Environment& environment = TO_CXX_PTR(env);
    ruvex::AnmlParser parser(environment);
    require_file_name(filename);
    std::ifstream in(filename);
    if (!in.is_open()) {
      set_missing_file_error(filename);
      return null_handle<ruvex_problem>();
    }
    in.unsetf(std::ios::skipws);
    auto problem = parser.parse(in);
    // An empty file (or a wrong path to some other file that reads as
    // nothing but comments) would plan "successfully" with the empty plan.
    if (declares_nothing(*problem))
      throw ruvex::ParserError("File '")
          << filename
          << "' declares nothing: it holds no type, instance, fluent, constant, action or "
             "expression";
    return ruvex::capi::make_handle<ruvex_problem>(problem);
  });
}

int ruvex_dump_anml(ruvex_problem p, const char* filename) {
  return guarded(-1, [&]() -> int {
    require_file_name(filename);
    const std::string target = filename;
    const std::string refusal = "Unable to open file '" + target + "' for writing!";
    std::string temporary;
    int fd = open_temporary(target, temporary);
    if (fd < 0) {
      ruvex_set_last_error_message(refusal.c_str());
      return -1;
    }
    TemporaryFile guard(temporary);
    // An existing target keeps its permissions.
    struct stat existing;
    if (::stat(target.c_str(), &existing) == 0) ::fchmod(fd, existing.st_mode & 07777);
    ::close(fd);
    std::ofstream out(temporary, std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
      ruvex_set_last_error_message(refusal.c_str());
      return -1;
    }
    std::shared_ptr<ruvex::model::ProblemInstanceImpl> problem = TO_CXX_PTR(p);
    ruvex::model::operator<<(out, problem);
    out << "\n";
    out.flush();
    out.close();
    if (out.fail()) throw ruvex::InternalError("Unable to write file '") << target << "'";
    if (std::rename(temporary.c_str(), target.c_str()) != 0) {
      ruvex_set_last_error_message(refusal.c_str());
      return -1;
    }
    guard.keep();
    return 0;
  });
}

}  // extern "C"
