#pragma once

#include "support/testports.h"
#include "support/workingfolder.h"

namespace freshtool_detail {
struct ResetFirst {
    ResetFirst() { resetTool(); }
};
} // namespace freshtool_detail

// A test of the whole tool starts as the tool does: every window unloaded and no port known, in
// a fresh working folder of its own, where what the tool writes (its staging file, a log) lands.
// At its end the tool is reset again before the folder goes. Made in init(), dropped in
// cleanup().
class FreshTool : private freshtool_detail::ResetFirst {
public:
    FreshTool() = default;
    ~FreshTool() { resetTool(); }
    FreshTool(const FreshTool &) = delete;
    FreshTool &operator=(const FreshTool &) = delete;

    // Whether the folder was made and is the current one.
    bool isValid() const { return m_folder.isValid(); }
    const WorkingFolder &folder() const { return m_folder; }

private:
    WorkingFolder m_folder;
};
