#pragma once

#include <functional>

namespace quillon {

// Whether the operator asked the running command to stop (Ctrl-C, SIGTERM,
// closing the window). Asked before every step that changes the logger; an
// empty one never stops. A front end's Clock should also cut its pauses
// short once it says yes, so a stop is never kept waiting.
using StopRequest = std::function<bool()>;

} // namespace quillon
