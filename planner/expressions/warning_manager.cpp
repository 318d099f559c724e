/*
 * Logs a warning first if the level admits it, then stores it whatever the level.
 */
#include "planner/expressions/warning_manager.hpp"

#include "planner/foundation/log.hpp"

namespace ruvex {

void WarningManager::warn(const std::string& text) {
  if (static_cast<int>(LogLevel::WARNING) <= Log::reporting_level_) {
    Log line(LogLevel::WARNING);
    line.stream() << text;
  }
  warnings_.push_back(text);
}

}  // namespace ruvex
