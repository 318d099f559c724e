// The planner's version text.
#pragma once

namespace ruvex {

// "Ruvex v0.0.1": static text, never to be freed.
const char* ruvex_version_string();

}  // namespace ruvex
