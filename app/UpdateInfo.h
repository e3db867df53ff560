#pragma once

#include "base/OnceSingleton.h"

#include <functional>
#include <mutex>
#include <string>

// The update launcher: asks the update service (Global/"ServiceURL"; nothing is asked while it is
// empty) for the newest version and hands the work to the updater Varnholt, which it starts from a
// fresh copy in "<app data>/Kestrune/Update": first to download the archive into
// "<app data>/Kestrune/Zip", later, once that archive matches its MD5 digest and the user agrees,
// to install it. Installing ends this program (by the pid it is given) and starts it again.
//
// The record is shared by the start-up check and the page's workers: every member may be called
// from any thread. BeginUpdate calls run one at a time; a second call waits for the first. They
// block (network, questions), so they belong on workers, never on the UI thread.
class UpdateInfo : public OnceSingleton<UpdateInfo> {
public:
    // What the launcher does to the system, replaceable by tests.
    struct Environment {
        // Starts program with the parameter text (RunAsAdmin: no shell, no elevation).
        std::function<void(const std::wstring& program, const std::wstring& parameters)> startProgram;
        // True when a process of that executable name runs (IsProcessRunning).
        std::function<bool(const std::wstring& name)> isProcessRunning;
        // The program folder without a trailing "/" (GetModuleFolder); false when unknown.
        std::function<bool(std::wstring& folder)> programFolder;
    };

    // The last successful answer of the service; all empty before the first one.
    struct Record {
        std::wstring version;
        std::wstring md5;
        std::wstring url;
        // The archive's file name in the Zip folder, as the updater names it (UpdateArchiveName).
        std::wstring archiveName;
    };

    UpdateInfo();
    explicit UpdateInfo(Environment environment);
    UpdateInfo(const UpdateInfo&) = delete;
    UpdateInfo& operator=(const UpdateInfo&) = delete;

    // Queries the service and replaces the record. False, record unchanged, when no service is
    // set, the request fails, "Status" is not exactly "success", "version", "MD5" or "URL" is
    // missing, or the URL names no archive file (a path that ends in "/", "." or "..").
    bool GetUpdateInfo();
    Record Current() const;

    // The new version when the service answers and its archive lies in the Zip folder with the
    // right digest; otherwise the empty text.
    std::wstring GetNewVersion();

    // The whole decision: nothing while the service offers our own version or an updater runs;
    // otherwise the updater is copied and started, in download mode when no matching archive is
    // there, in update mode when the user agrees to install it. The start-up check (fromPage
    // false) stays silent while Global/"AutoUpdate" is not 0, and the user's No there makes it 1.
    // Reports nothing.
    void BeginUpdate(bool fromPage);

private:
    void StartUpdater(const std::wstring& updater, const std::wstring& parameters);

    Environment m_environment;
    mutable std::mutex m_recordMutex;
    Record m_record;
    std::mutex m_beginMutex;
};

// This program's version as "%d.%d.%d.%d" (parts the build does not give are 0).
std::wstring GetOwnVersion();

// The leading decimal digits of Global/"AutoUpdate" (after blanks and a sign) as a number; 0
// when the value is missing, unreadable or has no digits.
int GetUpdateMode();
// Stores mode as Global/"AutoUpdate".
void SetUpdateMode(int mode);
