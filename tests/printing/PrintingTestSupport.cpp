/*
 * Provides the surroundings of a printing test: a temporary data folder, a main page that records
 * scripts, and small helpers for addresses, snapshots and text. The two scoped classes change
 * process-wide state, the environment variable and the browser list, for as long as they live.
 * Code that runs a script on the installed browser's main frame reaches RecordingFrame, from which
 * the test reads it back.
 */
#include "PrintingTestSupport.h"

#include "base/ConfigStore.h"
#include "base/FileUtils.h"
#include "base/Log.h"
#include "printing/CPrintConfig.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace printing_test {

ScopedShellState::ScopedShellState()
{
    // mkdtemp overwrites the six X characters in place, so it needs a writable string.
    std::string pattern = (fs::temp_directory_path() / "kestrune-printing-test-XXXXXX").string();
    m_path = ::mkdtemp(pattern.data());
    if (const char* previous = std::getenv("XDG_DATA_HOME")) {
        // Copied because setenv may invalidate the pointer from getenv; the flag tells an unset
        // variable from an empty one.
        m_previous = previous;
        m_hadPrevious = true;
    }
    ::setenv("XDG_DATA_HOME", m_path.c_str(), 1);
    KeepPreviousLog();
    ConfigStore::Instance()->Parse("{}");
}

ScopedShellState::~ScopedShellState()
{
    if (m_hadPrevious)
        ::setenv("XDG_DATA_HOME", m_previous.c_str(), 1);
    else
        ::unsetenv("XDG_DATA_HOME");
    // The error code overload reports a failed removal here instead of throwing out of the
    // destructor.
    std::error_code error;
    fs::remove_all(m_path, error);
}

std::string ScopedShellState::LogText() const
{
    std::wstring file;
    if (!GetLogPath(file, true))
        return {};
    std::ifstream in(WidePath(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

fs::path ScopedShellState::MakeFile(const std::string& name) const
{
    const fs::path file = m_path / name;
    fs::create_directories(file.parent_path());
    // The file holds the one line "solid x"; its parent folders are made first, so name may
    // contain subfolders.
    std::ofstream(file, std::ios::binary) << "solid x\n";
    return file;
}

void RecordingFrame::ExecuteJavaScript(const CefString& code, const CefString&, int)
{
    // The lock lets one thread add scripts while another copies them out.
    const std::lock_guard lock(m_mutex);
    m_scripts.push_back(code.ToString());
}

std::vector<std::string> RecordingFrame::Scripts() const
{
    const std::lock_guard lock(m_mutex);
    return m_scripts;
}

namespace {

class MainPageBrowser : public CefBrowser {
public:
    explicit MainPageBrowser(CefRefPtr<RecordingFrame> frame)
        : CefBrowser(1, false, nullptr), m_frame(std::move(frame))
    {
    }
    int GetIdentifier() override { return 1; }
    CefRefPtr<CefFrame> GetMainFrame() override { return m_frame.get(); }

private:
    CefRefPtr<RecordingFrame> m_frame;
};

class MainPageList : public IBrowserList {
public:
    explicit MainPageList(CefRefPtr<CefBrowser> browser) : m_browser(std::move(browser)) {}
    // The null second entry is the image page, which this list does not have.
    std::vector<CefRefPtr<CefBrowser>> GetBrowserList() override { return {m_browser, nullptr}; }

private:
    CefRefPtr<CefBrowser> m_browser;
};

} // namespace

ScopedMainPage::ScopedMainPage()
{
    IBrowserList::Install(std::make_shared<MainPageList>(new MainPageBrowser(m_frame)));
}

ScopedMainPage::~ScopedMainPage()
{
    IBrowserList::Install(nullptr);
}

sockaddr_in Ipv4Address(const char* ip, std::uint16_t port)
{
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    inet_pton(AF_INET, ip, &address.sin_addr);
    return address;
}

tag_KSPrint DefaultPrinterRecord()
{
    tag_KSPrint record;
    CPrintConfig::LoadDefaultPrinterInfo(record);
    return record;
}

SnapshotMembers TakeSnapshot(bool (CPrintConfig::*snapshot)(cJSON*))
{
    cJSON* json = cJSON_CreateObject();
    (CPrintConfig::Instance()->*snapshot)(json);
    SnapshotMembers members;
    for (const cJSON* item = json->child; item; item = item->next)
        members.emplace_back(item->string, cJSON_IsString(item) ? item->valuestring : "not a string");
    // The texts were copied into std::string, so members stays valid once the tree is freed.
    cJSON_Delete(json);
    return members;
}

// The first match wins when a name occurs twice.
std::string MemberText(const SnapshotMembers& members, const std::string& name)
{
    for (const auto& [member, text] : members)
        if (member == name)
            return text;
    return "missing";
}

int CountOf(const std::string& text, const std::string& needle)
{
    int count = 0;
    // The search resumes one character further on, so overlapping matches count: aa occurs twice
    // in aaa.
    for (std::size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1))
        ++count;
    return count;
}

} // namespace printing_test
