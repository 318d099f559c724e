#include "planner/capi/capi_output_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace ruvex::capi {

namespace {

namespace fs = std::filesystem;

// As many links as the system follows in one name.
constexpr int kMaxLinks = 40;

// The end of the chain of symbolic links that starts at `name` (the name
// itself when it is no link), for a name that names no file yet; false when
// the chain has no end or a link cannot be read. A link's relative text
// counts from the link's folder.
bool follow_links(const std::string& name, std::string& target) {
  target = name;
  std::vector<char> text(4096);
  for (int hop = 0; hop <= kMaxLinks; ++hop) {
    struct stat st;
    if (::lstat(target.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
    const ssize_t n = ::readlink(target.c_str(), text.data(), text.size());
    if (n < 0 || static_cast<std::size_t>(n) >= text.size()) return false;
    const fs::path link(std::string(text.data(), static_cast<std::size_t>(n)));
    target = link.is_absolute() ? link.string() : (fs::path(target).parent_path() / link).string();
  }
  return false;
}

// The longest name the folder takes for a file.
std::size_t longest_name(const fs::path& folder) {
  const long limit = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
  return limit > 0 ? static_cast<std::size_t>(limit) : NAME_MAX;
}

// A new file next to `target` that only this call uses, opened for writing
// with the permissions a new file gets; its path goes to `path`. -1 when none
// can be made. The temporary name starts with as much of the target's name as
// fits beside its suffix, so a target whose own name is nearly as long as the
// folder allows still gets one (the suffix alone makes it unique; the
// exclusive create never writes through a link or into another's file).
int open_temporary(const std::string& target, std::string& path) {
  static std::atomic<unsigned long> counter{0};
  const fs::path t(target);
  const fs::path folder = t.parent_path();
  const std::string base = t.filename().string();
  const std::size_t longest = longest_name(folder);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string suffix =
        ".tmp." + std::to_string(::getpid()) + "." + std::to_string(counter.fetch_add(1));
    std::size_t kept = base.size();
    if (1 + kept + suffix.size() > longest)
      kept = longest > 1 + suffix.size() ? longest - 1 - suffix.size() : 0;
    // Not inside a UTF-8 character.
    while (kept > 0 && kept < base.size() &&
           (static_cast<unsigned char>(base[kept]) & 0xC0) == 0x80)
      --kept;
    std::string name(1, '.');
    name.append(base, 0, kept);
    name.append(suffix);
    path = (folder / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0) return fd;
    if (errno != EEXIST) break;
  }
  path.clear();
  return -1;
}

// Opens a device or a pipe for writing. A pipe without a reader refuses at
// once instead of blocking the call; the writes themselves block as usual.
int open_special(const std::string& target) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Whether a program could open the regular file for writing: replacing it
// must not get round its permissions.
bool writable(const std::string& target) {
  const int fd = ::open(target.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

fs::path normal_form(const std::string& path) {
  std::error_code error;
  fs::path p = fs::weakly_canonical(path, error);
  if (error) p = fs::absolute(path, error).lexically_normal();
  return p;
}

}  // namespace

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {
  if (name_.empty()) return;
  struct stat st;
  if (::stat(name_.c_str(), &st) == 0) {
    existed_ = true;
    device_ = st.st_dev;
    inode_ = st.st_ino;
    if (S_ISDIR(st.st_mode)) return;
    // Opened by its name, as any program opens it: the system follows the
    // links, also those of /proc/self/fd, which name no path.
    if (!S_ISREG(st.st_mode)) {
      fd_ = open_special(name_);
      return;
    }
    char* resolved = ::realpath(name_.c_str(), nullptr);
    if (resolved == nullptr) return;
    target_ = resolved;
    std::free(resolved);
    if (!writable(target_)) return;
  } else if (errno != ENOENT || !follow_links(name_, target_)) {
    return;
  }
  fd_ = open_temporary(target_, temporary_);
  // A replaced file keeps its permissions.
  if (fd_ >= 0 && existed_) ::fchmod(fd_, st.st_mode & 07777);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temporary_.empty()) std::remove(temporary_.c_str());
}

std::string OutputFile::refusal() const {
  return "Unable to open file '" + name_ + "' for writing!";
}

void OutputFile::fail(int error) const {
  throw std::runtime_error("Unable to write file '" + name_ +
                           "': " + std::system_category().message(error));
}

void OutputFile::write(const std::string& text) {
  const char* data = text.data();
  std::size_t left = text.size();
  while (left > 0) {
    const ssize_t written = ::write(fd_, data, left);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) fail(errno);
    if (written == 0) fail(EIO);
    data += written;
    left -= static_cast<std::size_t>(written);
  }
  // A replacement must be on the disk before it takes the target's name; a
  // file system may report a failed write only here or at the close.
  int error = !temporary_.empty() && ::fsync(fd_) != 0 ? errno : 0;
  if (::close(fd_) != 0 && error == 0) error = errno;
  fd_ = -1;
  if (error != 0) fail(error);
}

void OutputFile::commit() {
  if (temporary_.empty()) return;
  if (std::rename(temporary_.c_str(), target_.c_str()) != 0) fail(errno);
  temporary_.clear();
}

bool OutputFile::same_target(const OutputFile& other) const {
  if (existed_ != other.existed_) return false;
  if (existed_) return device_ == other.device_ && inode_ == other.inode_;
  return normal_form(target_) == normal_form(other.target_);
}

}  // namespace ruvex::capi
