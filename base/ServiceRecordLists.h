#pragma once

#include "base/CSemaphore.h"
#include "base/ModelInfo.h"
#include "base/OnceSingleton.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <list>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

// The usage statistics: one record per started print of a scene with models, kept in memory
// during the run and written to the record file "printinfo" (GetRecordFilePath) at shutdown, and
// the upload thread that sends the records of the file, oldest first, to the statistics service
// (Global/"ServiceURL", the same base the update check uses; nothing is sent while it is empty,
// and nothing to a base that is not https, except plain http to a loopback host).
//
// A record is a wide text of fields, each "'" key "':'" value "',": Date, Language, Os, UserID,
// PrinterSN, PrinterModel, Material, and, when the scene holds models, ModelName and
// ModelFacetNum. Backslashes and quotes in values are escaped with a backslash and line ends
// become blanks, so a record is always one line of the file.
//
// The file holds at most kMaxFileRecords records, one a line, each line ending in the bytes
// 0D 0D 0A: this run's records first, in the order made, then the older unsent ones.
//
// What a record says of the user and the printer, and which models it names, come from the rooms
// above (printing installs its source: InstallRecordSource); without a source there is no record.
//
// Lifecycle, as start-up and shutdown use it:
//   start-up:  CPrintConfig::StartSendPrivacy() -> Instance()->StartBackService()
//   printing:  Instance()->AddServiceRecord() once per started print that is not a preview
//   shutdown:  release g_sem_app_exit, then Instance()->SaveServiceRecords()
// SaveServiceRecords joins the upload thread itself; releasing the exit signal first makes the
// thread leave its wait at once and aborts a request in progress, so the join takes about a
// second at most.
class ServiceRecordLists : public OnceSingleton<ServiceRecordLists> {
public:
    static constexpr std::size_t kMaxFileRecords = 1000;
    // Pauses of the upload thread after a sent record and after a failed one.
    static constexpr std::chrono::milliseconds kSentPause{1000};
    static constexpr std::chrono::milliseconds kFailedPause{60000};

    // The user and the printer as a record names them.
    struct PrinterFacts {
        // A printer model is known (the printer configuration's has-model flag); no record
        // without it.
        bool bHaveModel = false;
        std::wstring strUserId;
        // The printer's serial number, 8-bit text.
        std::string strSerial;
        // The printer model's name ("QV Plus").
        std::wstring strModel;
        // The material code of the printer's first nozzle.
        std::int32_t nMaterial = 0;
    };

    // Where a record's printer and scene come from by default: printing installs it
    // (CPrintConfig), the scene through the installed print scene.
    struct RecordSource {
        std::function<PrinterFacts()> printer;
        std::function<void(std::list<ModelInfo>&)> models;
    };
    // Replaces the installed source; an empty one removes it. Any thread.
    static void InstallRecordSource(RecordSource source);

    // Where a record's values and the thread's pauses come from; tests replace them.
    struct Environment {
        // The local time of a record.
        std::function<std::tm()> localTime;
        // The name of the locale of the user's text encoding ("zh_CN.UTF-8", "C"); its language
        // (LanguageOfLocale) is the record's.
        std::function<std::string()> localeName;
        // The system's name (GetOSName).
        std::function<std::wstring()> osName;
        // The user and the printer (default: the installed source's; none without one).
        std::function<PrinterFacts()> printer;
        // The scene's models (default: the installed source's; none without one).
        std::function<void(std::list<ModelInfo>&)> models;
        // Waits at most pause for the exit signal; true when it was signalled.
        std::function<bool(CSemaphore& exitSignal, std::chrono::milliseconds pause)> wait;
        // The program's exit signal (a latching semaphore): ends the pauses and aborts requests.
        CSemaphore* exitSignal = nullptr;
    };

    ServiceRecordLists();
    explicit ServiceRecordLists(Environment environment);
    // Joins the upload thread; the exit signal must have been released before.
    ~ServiceRecordLists() override;
    ServiceRecordLists(const ServiceRecordLists&) = delete;
    ServiceRecordLists& operator=(const ServiceRecordLists&) = delete;

    // Appends one record of the printer, the scene and the time to this run's records when the
    // printer's model is known (PrinterFacts::bHaveModel); otherwise does nothing. Any thread.
    void AddServiceRecord();
    // This run's records, in the order made.
    std::vector<std::wstring> NewRecords() const;

    // Appends the field "'" key "':'" value "'," to record, the value escaped as above.
    static void AppendRecordField(std::wstring& record, std::wstring_view key, std::wstring_view value);

    // Starts the upload thread (BackServiceThread). Only the first call of an object's life
    // starts it; later calls, also after the thread has ended, do nothing and answer false.
    bool StartBackService();
    // True from a successful StartBackService until the thread's body has returned.
    bool IsBackServiceRunning() const;
    // Waits for the upload thread to end; returns at once when none was started or it has been
    // joined.
    void JoinBackService();

    // At shutdown: joins the upload thread, then rewrites the record file with this run's
    // records followed by the unsent ones of the file (read here when the thread did not read
    // it), at most kMaxFileRecords. The file is replaced whole or not at all; with no records
    // left it is deleted. May be called again (it writes the same records and any added since).
    void SaveServiceRecords();

private:
    // The upload thread's body: sends the file's records oldest first, one request each, a
    // failed one again after kFailedPause before any other, until all are sent, the service is
    // switched off or not set, or the exit signal is released.
    void BackServiceThread();
    std::wstring MakeServiceRecord(const PrinterFacts& printer) const;
    // Reads the record file into the loaded records; false when it cannot be read.
    bool LoadRecordFile(const std::wstring& path);
    // True when the upload is switched off; waits out a busy settings store.
    bool UploadSwitchedOff();

    Environment m_environment;

    mutable std::mutex m_newMutex;
    std::vector<std::wstring> m_newRecords;

    // The file's unsent records in file order, without line ends. Owned by the upload thread
    // while it runs, by SaveServiceRecords after the join.
    std::vector<std::wstring> m_loadedRecords;
    bool m_fileRead = false;

    std::mutex m_threadMutex;
    std::thread m_thread;
    bool m_started = false;
    std::atomic<bool> m_running{false};
};
