#pragma once

#include "Interface/IBrowserList.h"
#include "platform/cef/CefBrowser.h"
#include "platform/cef/CefFrame.h"
#include "printerlink/tag_KSPrint.h"
#include "printing/CPrintConfig.h"

#include <netinet/in.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace printing_test {

// Points the application-data folder ($XDG_DATA_HOME) at a fresh temporary folder, starts an
// empty log and an empty settings store; everything is removed again at the end.
class ScopedShellState {
public:
    ScopedShellState();
    ~ScopedShellState();
    ScopedShellState(const ScopedShellState&) = delete;
    ScopedShellState& operator=(const ScopedShellState&) = delete;

    const std::filesystem::path& Path() const { return m_path; }
    // The log's text so far (UTF-8, entries ending in "\r\r\n\r\r\n\r\n").
    std::string LogText() const;
    // Creates an empty file inside the folder and returns its path.
    std::filesystem::path MakeFile(const std::string& name) const;

private:
    std::filesystem::path m_path;
    std::string m_previous;
    bool m_hadPrevious = false;
};

// A main page of no real browser that records the scripts it is asked to run.
class RecordingFrame : public CefFrame {
public:
    RecordingFrame() : CefFrame(nullptr, 1) {}
    void ExecuteJavaScript(const CefString& code, const CefString& scriptUrl, int nStartLine) override;
    std::vector<std::string> Scripts() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::string> m_scripts;
};

// Installs a browser list whose main page is a RecordingFrame (and no image page) for the
// lifetime of this object.
class ScopedMainPage {
public:
    ScopedMainPage();
    ~ScopedMainPage();
    ScopedMainPage(const ScopedMainPage&) = delete;
    ScopedMainPage& operator=(const ScopedMainPage&) = delete;

    std::vector<std::string> Scripts() const { return m_frame->Scripts(); }

private:
    CefRefPtr<RecordingFrame> m_frame = new RecordingFrame();
};

// An IPv4 socket address from dotted text and a port.
sockaddr_in Ipv4Address(const char* ip, std::uint16_t port);

// The program's built-in printer record (CPrintConfig::LoadDefaultPrinterInfo).
tag_KSPrint DefaultPrinterRecord();

// The members of a snapshot (CPrintConfig::GetPrinterStatusJson, GetPrinterInfoJson) in order,
// each with its text.
using SnapshotMembers = std::vector<std::pair<std::string, std::string>>;
SnapshotMembers TakeSnapshot(bool (CPrintConfig::*snapshot)(cJSON*));
// The text of the member name; "missing" when there is none.
std::string MemberText(const SnapshotMembers& members, const std::string& name);

// How often needle occurs in text.
int CountOf(const std::string& text, const std::string& needle);

} // namespace printing_test
