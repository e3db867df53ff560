#pragma once

#include <string>

// Where update mode shows its progress: the small status dialog, or status lines in the log when
// there is no display. Callable from any thread.
class IStatusView {
public:
    virtual ~IStatusView() = default;

    // Shows one status text (UTF-8), replacing the one before.
    virtual void SetStatusText(const std::string& text) = 0;
};
