// The environment's warnings: an ordered list of texts, each also written to
// the log when the reporting level admits warnings. Never cleared.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace ruvex {

class WarningManager {
 public:
  void warn(const std::string& text);

  const std::vector<std::string>& warnings() const { return warnings_; }
  std::size_t size() const { return warnings_.size(); }

 private:
  std::vector<std::string> warnings_;
};

}  // namespace ruvex
