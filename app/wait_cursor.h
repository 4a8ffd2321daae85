#pragma once

#include "app/dialog_surface.h"

namespace quillon {

// Shows the wait cursor for as long as it lives, on every path out.
class WaitCursor {
public:
    explicit WaitCursor(DialogSurface& surface) : surface_(surface) { surface_.setWaitCursor(true); }
    ~WaitCursor() { surface_.setWaitCursor(false); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    DialogSurface& surface_;
};

} // namespace quillon
