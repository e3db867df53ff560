#pragma once

#include "updater/IStatusView.h"

#include <mutex>
#include <ostream>

// The status view without a display: each status text becomes the log entry "Status: " + text and
// one line of its own on the given stream (the program's standard output).
class CHeadlessStatus : public IStatusView {
public:
    explicit CHeadlessStatus(std::ostream& stream);
    CHeadlessStatus(const CHeadlessStatus&) = delete;
    CHeadlessStatus& operator=(const CHeadlessStatus&) = delete;

    void SetStatusText(const std::string& text) override;

private:
    std::mutex m_mutex;
    std::ostream& m_stream;
};
