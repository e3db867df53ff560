#pragma once

#include "updater/IStatusView.h"

#include <memory>
#include <string>

// The small status window of update mode: an undecorated, top-most GTK window centred on the
// screen with one line of text, at first "Kestrune update".
//
// A left click closes it; the update goes on, and later status texts are dropped. Must be made
// and destroyed on the GTK main thread after gtk_init; SetStatusText may be called from any
// thread and is carried out by the GTK main loop in the order of the calls.
class CStatusDialog : public IStatusView {
public:
    CStatusDialog();
    ~CStatusDialog() override;
    CStatusDialog(const CStatusDialog&) = delete;
    CStatusDialog& operator=(const CStatusDialog&) = delete;

    void SetStatusText(const std::string& text) override;

    // The text shown now; empty once the window was closed. Main thread only.
    std::string GetStatusText() const;
    // False once the user closed the window. Main thread only.
    bool IsOpen() const;

private:
    struct Widgets;

    // Shared with the queued text updates, which may run after this object is gone.
    std::shared_ptr<Widgets> m_widgets;
};
