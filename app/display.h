#pragma once

namespace startup {

// Whether the window can be shown: a platform other than X, or an X server that answers.
bool displayReachable();

} // namespace startup
