#pragma once

#include "base/OnceSingleton.h"
#include "printerlink/tag_KSPrint.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// What the main program knows about the connected printer and about itself: the printer's
// description record, the job and scene flags the page polls, the user identity the page hands
// over, the recently opened model files and the model files waiting to be opened. It is the
// usage statistics' source of the user, the printer and (through the installed print scene) the
// models: it installs itself as that source while it exists. Until the
// printer status is built, the operations that need it only record their call in the log.
class CPrintConfig : public OnceSingleton<CPrintConfig> {
    friend class OnceSingleton<CPrintConfig>;

public:
    // Model index of a printer that is not one of the listed types.
    static constexpr std::int32_t kUnknownModel = 8;
    // Entries kept in the recent-file list (settings section "RecentFile", keys "0" to "4").
    static constexpr int kRecentFiles = 5;

    // Removes the usage statistics' source that the constructor installed.
    ~CPrintConfig() override;
    CPrintConfig(const CPrintConfig&) = delete;
    CPrintConfig& operator=(const CPrintConfig&) = delete;

    // Reads the connected printer's description into m_PrinterInfo; false when none was had.
    bool GetPrinterInformation();
    // The connected printer's stored nozzle height; false when it is not known.
    bool GetNozzleHeight(double& dHeight);
    // The layer thickness text of the printer's print parameters; false when it is not known.
    bool GetLayerThickness(std::string& strThickness);
    // One pass of the printer-status thread (every 2000 ms).
    bool UpdatePrinterStatus();
    // One pass of the other-status thread (every 1000 ms).
    bool UpdateOtherStatus();

    // The user texts the page hands over. Written on the UI thread and read by workers, so they
    // are kept under one lock and read as copies.
    bool SetUserID(std::wstring strUserID);
    void SetCurUser(std::wstring strUser);
    void SetCurTranID(std::wstring strTranID);
    std::wstring GetUserID() const;
    std::wstring GetCurUser() const;
    std::wstring GetCurTranID() const;

    // nCodeOffset is the printer type code minus 10001. Listed codes give their model index
    // 0..7 and true, any other gives kUnknownModel and false.
    static bool PrinterTypeToModelIndex(std::int32_t nCodeOffset, std::int32_t& nModelIndex);
    // The display name of model index 0..7 and true; any other index gives "ERROR" and false.
    static bool PrinterTypeToModelName(std::int32_t nModelIndex, std::wstring& strName);

    // Called once by the start-up: starts the usage-statistics upload thread
    // (ServiceRecordLists::StartBackService) unless Global/"SendPrivacy" is exactly "0". The
    // shutdown joins it through ServiceRecordLists::SaveServiceRecords after releasing
    // g_sem_app_exit; ServiceRecordLists::IsBackServiceRunning tells whether it still runs.
    void StartSendPrivacy();
    // Whether the upload is on, for the page: false only when Global/"SendPrivacy" is "0".
    bool GetSendPrivacy();

    // Puts an existing file at the head of the recent-file list (once; the oldest of six falls
    // out). A path that does not exist is logged and changes nothing.
    void AddRecentFile(std::wstring strPath);
    // The recent files, newest first, joined by "|"; empty when there are none.
    void GetRecentFiles(std::wstring& strFiles);

    // Opens every file of m_vecDragFiles: model files ("STL", "QV3") go to the recent list and
    // the installed scene's loader (IPrintScene), any other is logged and skipped. Then the list is emptied,
    // the page's slider is shown and OpenDragFile is started. Runs on the UI thread.
    void OpenDragFiles();
    // Thread body: waits until the loader is done, then places the models. Ends early when the
    // program shuts down.
    static void OpenDragFile();

    // The connected printer's description record; all zero until one is read.
    tag_KSPrint m_PrinterInfo;
    // 1 when the printer link is Wi-Fi, 0 for USB or none.
    std::int32_t m_nPrinterConnectType;
    // Model index of the connected printer, 0..7, kUnknownModel when it is not a listed type.
    std::int32_t m_nModelIndex;
    // The scene holds a visible model. One writer thread, several readers.
    std::atomic<bool> m_bHaveModel;
    // The sending and the slicing thread of a print job run. One writer thread, several readers.
    std::atomic<bool> m_bSendIsRuning;
    std::atomic<bool> m_bLayerIsRuning;
    // The program was started with "-updated" after an update.
    bool m_bUpdateDone;
    // Model files waiting to be opened (command line, dropped files). UI thread only.
    std::vector<std::wstring> m_vecDragFiles;
    // The theme the colour-theme switch stored ("color-default", "color-one").
    std::string m_strSysColor;

private:
    CPrintConfig();

    mutable std::mutex m_mtxUser;
    std::wstring m_strCurUser;
    std::wstring m_strCurTranID;
    std::wstring m_strUserID;
};
