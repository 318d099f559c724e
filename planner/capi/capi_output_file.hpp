// The target of a C function that writes a text into a named file.
//
// A writer writes into what the name names, as a program that opens the name
// does: through symbolic links, and into a device or a pipe. Only a regular
// file, or a name that names nothing yet, is replaced atomically: the text
// goes to a new temporary file in the target's folder, which is renamed over
// the target once the whole text is written and flushed, so a failed or
// refused write leaves the old file as it was and creates nothing.
//
// A writer opens its targets first (an unwritable name is refused before any
// work), then writes every text, then commits: a failure anywhere before the
// commit leaves every regular target untouched.
//
// Internal to the library: not installed, not part of ruvex.h.
#pragma once

#include <sys/types.h>

#include <string>

namespace ruvex::capi {

class OutputFile {
 public:
  // Opens what `name` names for writing; see `is_open`.
  explicit OutputFile(std::string name);
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes a temporary file that was not committed.
  ~OutputFile();

  // False when the target cannot be written: its folder takes no new file, an
  // existing regular file is not writable, the name is a folder, or a link
  // chain has no end.
  bool is_open() const { return fd_ >= 0; }
  // "Unable to open file '<name>' for writing!"
  std::string refusal() const;

  // Writes the whole text; a failed write (a full device) raises an error
  // that names the file and the reason.
  void write(const std::string& text);
  // Makes the written text the target's: closes the file and, for a replaced
  // file, renames the temporary file over the target.
  void commit();

  // Whether the two name the same file, after links.
  bool same_target(const OutputFile& other) const;

 private:
  [[noreturn]] void fail(int error) const;

  std::string name_;       // as the caller gave it
  std::string target_;     // the replaced file, after links
  std::string temporary_;  // the file that replaces the target; empty when
                           // the target is written directly
  bool existed_ = false;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  int fd_ = -1;
};

}  // namespace ruvex::capi
