#pragma once

#include "base/OnceSingleton.h"
#include "printerlink/KS_tagPrinterStatus.h"
#include "printerlink/tag_KSPrint.h"
#include "printing/tagLayerPara.h"
#include "printing/tagPrintParam.h"

#include <cjson/cJSON.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

// What the main program knows about the connected printer and about itself: the printer's
// description record, the job and scene flags the page polls, the user identity the page hands
// over, the recently opened model files and the model files waiting to be opened. It is the
// usage statistics' source of the user, the printer and (through the installed print scene) the
// models: it installs itself as that source while it exists.
//
// The description record is shared by the status thread, the page's workers and the print job:
// it is only ever read as a whole copy (GetPrinterInfoCopy) and written as a whole under its
// lock, so nobody sees half of one record and half of another. Values that one thread writes
// and others read without a lock (flags, progress, status codes) are atomics.
class CPrintConfig : public OnceSingleton<CPrintConfig> {
    friend class OnceSingleton<CPrintConfig>;

public:
    // Model index of a printer that is not one of the listed types.
    static constexpr std::int32_t kUnknownModel = 8;
    // Entries kept in the recent-file list (settings section "RecentFile", keys "0" to "4").
    static constexpr int kRecentFiles = 5;
    // m_nPrinterStatus before the first status cycle.
    static constexpr std::int32_t kNeverPolled = -2;
    // UTF-16 units of the printer's name, without the terminating zero unit.
    static constexpr std::size_t kPrinterNameUnits = 15;
    // The record's settings key in section "Global", as hexadecimal text.
    static constexpr const char* kRecordKey = "KSPRINT";
    // Firmware from which material amounts come from the printer's cartridge record.
    static constexpr std::int32_t kCartridgeFirmware = 351;
    // Pause after a record is saved to the printer.
    static constexpr int kSavePauseMs = 100;

    // Removes the usage statistics' source that the constructor installed.
    ~CPrintConfig() override;
    CPrintConfig(const CPrintConfig&) = delete;
    CPrintConfig& operator=(const CPrintConfig&) = delete;

    // Reads the connected printer's description into the record: from the printer (then its
    // name is settled with the settings and the record stored under Global/"KSPRINT"), else
    // from that store, else the built-in record; false only when none of them gave one.
    // Refused (false, record unchanged) while the sending thread runs.
    bool GetPrinterInformation();
    // After a re-linked or changed printer: reads its description, sets the build volume,
    // the connection type, the printer remembered for the next start and the model index, and
    // signals the page once through g_sem_printer_changed. Always true.
    bool UpdatePrinter();
    // Sets the installed scene's build volume from the printer's build area (minimum corner
    // (dXMin, dYMin, 0), maximum corner (dXMax, dYMax, dNozzleMaxHeight)) and fits the camera,
    // logging strLogWord and the five numbers joined by strSeparator first; nothing happens
    // unless dNozzleMaxHeight is above 1. The start-up and the status cycle share it.
    static void ApplyPrinterPlaneSize(const tag_KSPrint& printer, std::wstring_view strLogWord,
                                      std::wstring_view strSeparator);
    // The page's two views, every member a JSON string added to pJson: the status snapshot
    // under m_mtxStatus (it takes a pending printer-change signal, as "m_bPrinterChanged") and
    // the information snapshot under m_mtxInfo. Both read the nozzle position from the printer,
    // the information snapshot also the material, before it takes its lock. Always true.
    bool GetPrinterStatusJson(cJSON* pJson);
    bool GetPrinterInfoJson(cJSON* pJson);
    // Offers to resume a job the printer broke off at a layer (firmware from kCartridgeFirmware
    // on) and resumes it on OK. Asks through ShowMessageBox, so it runs on a worker thread.
    void RunBreakLayer();
    // Checks the height as calibration does (its refusal and text are the result), refreshes
    // the record and saves the height to the printer; a failed refresh or save sets strError
    // to "error" and gives false.
    bool SetNozzleHeight(double dHeight, std::wstring& strError);
    // Type and grams of material on the printer: below kCartridgeFirmware in the record,
    // from it in the printer's cartridge record. Negative grams, a failed refresh or a failed
    // write give false.
    bool SetMaterialInfo(int nType, int nGrams);

    // The description record, copied under its lock.
    tag_KSPrint GetPrinterInfoCopy() const;
    // Replaces the description record as a whole.
    void SetPrinterInfo(const tag_KSPrint& record);
    // Takes over from the print job's copy of the record the fields the slicing engine changes
    // while it prints (material counters and use, dNozzleOffsets[2]); the rest stays.
    void PutBackJobRecord(const tag_KSPrint& record);

    // The record's sources and its store, each on a record of the caller's (which copies it in
    // with SetPrinterInfo): the built-in record (the link's default description with this
    // program's serial number "20001043", name " QV", model name, firmware 347, compensation
    // heights and material); Global/"KSPRINT" (false and record unchanged when the key is missing
    // or is not exactly the record's 7232 hexadecimal digits). SavePrinterInfoToConfig stores
    // record there.
    static bool LoadDefaultPrinterInfo(tag_KSPrint& record);
    static bool LoadPrinterInfoFromConfig(tag_KSPrint& record);
    static bool SavePrinterInfoToConfig(const tag_KSPrint& record);

    // Sets the record's name (its first 15 UTF-16 units, zero-padded and terminated) and saves
    // the record to the printer; the result of the save. The settings learn the name at the
    // next description read.
    bool SetPrinterName(std::wstring strName);
    // The record's name as UTF-8; always true.
    bool GetPrinterName(std::string& strName) const;
    // Serial number of the connected Wi-Fi printer as unsigned decimal text, "0" when none;
    // always true.
    bool GetCurrentPrinterSN(std::string& strSerial) const;
    bool GetCurrentPrinterSN(std::wstring& strSerial) const;
    // The record's nozzle height, when it is above 0 and the printer status is not negative.
    bool GetNozzleHeight(double& dHeight) const;
    // The nozzle's height above the platform from the printer's Z position; a failed read
    // leaves dHeight as it was.
    void GetNozzleCurHeight(double& dHeight) const;
    // Stores the 3 x 3 compensation heights (row-major) and saves the record to the printer;
    // the result of the save.
    bool SetPlatformLevels(const double (&dLevels)[9]);
    // Material on the printer in grams: below firmware 351 from the record, from 351 from the
    // printer's cartridge record (zeros when it cannot be read; a type other than 1 or 2 is 0).
    // Always true.
    bool GetMaterialInfo(int& nType, int& nTotal, int& nRemaining) const;
    // The sending thread's progress; always true.
    bool SetSendProgress(std::int32_t nCurrent, std::int32_t nTotal);
    // Page calls "SYNC.axisLightOn" with the axis as text, and "SYNC.axisLightOff"; always true.
    static bool SetAxisLightOn(std::int32_t nAxis);
    static bool SetAxisLightOff();
    // The layer thickness text of the printer's print parameters (GetPrintParam over a new
    // record, so "0.2" when none are stored); always true.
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

    // Per-printer settings, in the section MakePrinterSection names: "LayerPara" and "PrintParam"
    // (hexadecimal text of the records' images) and "PrinterName" (URL-encoded UTF-8). Every call
    // reads or writes the store anew, in the section of the description record as it stands at
    // the call: after a printer change the next call uses the new printer's section. A stored
    // record text that does not give exactly the record's image counts as missing, as does a
    // read the store does not answer in time.
    //
    // "Printer" followed by the record's serial number; "Printer" alone for an empty record.
    std::string MakePrinterSection() const;
    // The printer's layer parameters over para, or the defaults of a new tagLayerPara when none
    // are stored (para's spare bytes stay as they are); then checked. Always true.
    bool GetLayerPara(tagLayerPara& para) const;
    // Checks para, which keeps the corrections, and stores it; the result of the store.
    bool SaveLayerPara(tagLayerPara& para) const;
    // Each of the six counts and angles that is not one of its allowed values becomes its
    // default; the flags and the spare bytes stay.
    static void CheckLayerPara(tagLayerPara& para);
    // The printer's print parameters over para; when none are stored para keeps the caller's
    // values. Then checked. Always true.
    bool GetPrintParam(tagPrintParam& para) const;
    // Checks para, which keeps the corrections, and stores it; the result of the store.
    bool SavePrintParam(tagPrintParam& para) const;
    // A fill style outside 1..6 becomes 4 and a quality outside 0..3 becomes 0. The thickness
    // text must equal the text (ToString) of the thickness of one of the printer's first
    // nSetCount profiles, else it becomes "0.2" (zero-filled). It is read within its 8 bytes,
    // which need not hold a terminator.
    void CheckPrintParam(tagPrintParam& para) const;
    // nStyleIndex is a fill style 1..6 minus 1: nFillMode and nFillInterval of SliceParam for
    // it. An index outside 0..5 leaves both as they are.
    static void FillStyleToSliceParams(std::int32_t nStyleIndex, std::int32_t& nFillMode,
                                       std::int32_t& nFillInterval);
    // The printer's stored name, at most kPrinterNameUnits UTF-16 units (a character is not cut
    // in half); false, strName unchanged, when none is stored.
    bool GetPrinterNameFromConfig(std::wstring& strName) const;
    // Stores the name for the printer; the result of the store.
    bool SavePrinterNameToConfig(std::wstring strName) const;

    // nCodeOffset is the printer type code minus 10001. Listed codes give their model index
    // 0..7 and true, any other gives kUnknownModel and false.
    static bool PrinterTypeToModelIndex(std::int32_t nCodeOffset, std::int32_t& nModelIndex);
    // The model index of a printer record's type code, kUnknownModel for any code that is not
    // listed. Safe for any value a record may carry.
    static std::int32_t RecordModelIndex(const tag_KSPrint& record);
    // The same for a bare type code (a listed or announced printer's).
    static std::int32_t TypeCodeModelIndex(std::int32_t nSystemType);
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

    // Opens every file of m_vecDragFiles: for each model file ("STL", "QV3") the installed
    // scene's display flags are cleared, then it goes to the recent list and the scene's loader
    // (IPrintScene); any other file is logged and skipped. Then the list is emptied, the page's
    // slider is shown and OpenDragFile is started. Runs on the UI thread.
    void OpenDragFiles();
    // Thread body: waits until the loader is done, then places the models. Ends early when the
    // program shuts down.
    static void OpenDragFile();

    // Live values of the status cycle, under m_mtxStatus: temperatures in degrees Celsius,
    // the layer being printed, the status record's height value.
    float m_fNozzleTemperature1 = 0.0f;
    float m_fNozzleTemperature2 = 0.0f;
    float m_fFlatTemperature = 0.0f;
    // Printer status code (1 ready, 2 printing, 3 paused, 19 sending, -1 no answer,
    // kNeverPolled) and system status.
    std::atomic<std::int32_t> m_nPrinterStatus{kNeverPolled};
    std::atomic<std::int32_t> m_nSystemStatus{0};
    std::int32_t m_nCurLayer = 0;
    float m_nCurHeight = 0.0f;
    // Finished percentage and remaining time the printer reports; the print job resets them.
    std::atomic<std::int32_t> m_nRemainPercent{0};
    std::atomic<std::int32_t> m_nRemainTime{0};
    // The status lock (the live values above) and the info lock (the info snapshot).
    std::mutex m_mtxStatus;
    std::mutex m_mtxInfo;
    // The status record as last read, by the status cycle only.
    KS_tagPrinterStatus m_PrinterStatus;
    // The slicing thread runs, and its progress.
    std::atomic<bool> m_bLayerIsRuning{false};
    std::atomic<std::int32_t> m_nLayer_CurLayer{0};
    std::atomic<std::int32_t> m_nLayer_TotalLayer{0};
    // The sending thread runs, and its progress (SetSendProgress).
    std::atomic<bool> m_bSendIsRuning{false};
    std::atomic<std::int32_t> m_nSend_CurLayer{0};
    std::atomic<std::int32_t> m_nSend_TotalLayer{0};
    // 1 when the printer link is Wi-Fi, 0 for USB or none.
    std::atomic<std::int32_t> m_nPrinterConnectType{0};
    // Model index of the connected printer, 0..7, kUnknownModel when it is not a listed type.
    std::atomic<std::int32_t> m_nModelIndex{kUnknownModel};
    // Scene state, recomputed by the other-status cycle; each previous value is that cycle's own.
    std::atomic<bool> m_bHaveModel{false};
    bool m_bHaveModelPrev = false;
    std::atomic<bool> m_bHasSelectedModel{false};
    bool m_bHasSelectedModelPrev = false;
    std::atomic<bool> m_bCanUndo{false};
    bool m_bCanUndoPrev = false;
    std::atomic<std::int32_t> m_nSelectedCount{0};
    std::int32_t m_nSelectedCountPrev = 0;
    std::atomic<std::int32_t> m_nVisibleCount{0};
    std::int32_t m_nVisibleCountPrev = 0;
    // The relief editor: a picture is being turned into a relief, its progress, the relief is
    // being saved, the editor is shown.
    std::atomic<bool> m_bImgTo3Ding{false};
    std::atomic<float> m_fImgTo3D_Pencent{0.0f};
    std::atomic<bool> m_bSaveImgTo3D{false};
    std::atomic<bool> m_bImgIsShow{false};
    // A model is being saved.
    std::atomic<bool> m_bSave3DModeling{false};
    // The theme the colour-theme switch stored ("color-default", "color-one"), under m_mtxInfo.
    std::string m_strSysColor;
    // A model repair runs.
    std::atomic<bool> m_bFix{false};
    // The program was started with "-updated" after an update.
    std::atomic<bool> m_bUpdateDone{false};
    // Model files waiting to be opened (command line, dropped files). UI thread only.
    std::vector<std::wstring> m_vecDragFiles;

    // Test programs: forgets the object (as OnceSingleton) and puts the module's printer-change
    // state back as at program start.
    static void ResetForTests();

private:
    CPrintConfig();

    // Reads the description record from the printer, the store or the built-in record.
    bool ReadPrinterInformation(tag_KSPrint& record);
    // Changes the record under its lock and answers the changed record.
    template <class Change> tag_KSPrint ChangePrinterInfo(Change&& change);
    // Saves record to the printer through the gate, then pauses; the save's result.
    static bool SaveToPrinter(tag_KSPrint record);
    // The forms of MakePrinterSection and CheckPrintParam on one copy of the record, so that an
    // operation reads its section and checks against the profiles of the same printer.
    static std::string PrinterSection(const tag_KSPrint& record);
    static void CheckPrintParam(tagPrintParam& para, const tag_KSPrint& record);

    mutable std::mutex m_mtxPrinterInfo;
    tag_KSPrint m_PrinterInfo;

    mutable std::mutex m_mtxUser;
    std::wstring m_strCurUser;
    std::wstring m_strCurTranID;
    std::wstring m_strUserID;
};
