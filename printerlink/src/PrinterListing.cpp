#include "printerlink/PrinterListing.h"

#include "LinkPrinterRecord.h"
#include "printerlink/CLinkSequence.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/LinkLog.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterRecordApi.h"
#include "printerlink/tag_KSPrint.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int kFieldSize = 32;
constexpr int kMaxListed = 20;
constexpr char kUnknownName[] = "Unknow printer";
constexpr char kUnknownSerial[] = "Unknow SN";

struct ListedPrinter {
    bool bRead = false;
    tag_KSPrint record;
};

// Reading each printer's description replaces the library's printer description and firmware
// state; after a listing they must be those of the printer then selected. The keeper puts back
// the state of before the listing, or the description of the selected printer once it is known.
class CFirmwareStateKeeper {
public:
    explicit CFirmwareStateKeeper(CPrinterLink& link)
        : m_link(link), m_record(GetLinkPrinterRecord()), m_bNewFirmware(link.IsNewFirmware())
    {
    }
    ~CFirmwareStateKeeper()
    {
        SetLinkPrinterRecord(m_record);
        m_link.SetNewFirmware(m_bNewFirmware);
    }
    CFirmwareStateKeeper(const CFirmwareStateKeeper&) = delete;
    CFirmwareStateKeeper& operator=(const CFirmwareStateKeeper&) = delete;

    // The selected printer's description, read during the listing, is what stays in force.
    void Adopt(const tag_KSPrint& record)
    {
        m_record = record;
        m_bNewFirmware = record.nFirmwareVer > kNewFirmwareVersion;
    }

private:
    CPrinterLink& m_link;
    tag_KSPrint m_record;
    bool m_bNewFirmware;
};

void CopyText(char* pField, const char* szText)
{
    std::memset(pField, 0, kFieldSize);
    std::memcpy(pField, szText, strnlen(szText, kFieldSize - 1));
}

// A UTF-16 name is blank when its first unit is 0; a first byte 0 alone is a character whose
// low byte is 0.
bool IsBlankName(const char* pName)
{
    return pName[0] == 0 && pName[1] == 0;
}

// The first printer read whose serial is strSerial, or printers.end().
std::vector<ListedPrinter>::const_iterator FindSerial(const std::vector<ListedPrinter>& printers,
                                                      const std::string& strSerial)
{
    return std::find_if(printers.begin(), printers.end(), [&](const ListedPrinter& printer) {
        return printer.bRead &&
               strnlen(printer.record.szSystemSN, sizeof printer.record.szSystemSN) == strSerial.size() &&
               std::memcmp(printer.record.szSystemSN, strSerial.data(), strSerial.size()) == 0;
    });
}

// Reads the description of each of the first nMax USB printers and selects the one that was
// selected before again (when it is gone, the last one opened stays selected). The caller holds
// the link's busy flag; on return the library's description and firmware state are those of the
// printer left selected, or those of before when it could not be read.
std::vector<ListedPrinter> ListPrinters(CPrinterLink& link, int nMax)
{
    CFirmwareStateKeeper keeper(link);
    CUsbTransport& usb = link.Usb();
    tag_KSPrint selected;
    std::string strSelected;
    if (GetPrinterInfo(&selected) != 0)
        strSelected.assign(selected.szSystemSN, strnlen(selected.szSystemSN, sizeof selected.szSystemSN));

    const int nCount = std::min(nMax, usb.EnumUSBDevices());
    std::vector<ListedPrinter> printers(static_cast<std::size_t>(std::max(nCount, 0)));
    for (int i = 0; i < nCount; ++i) {
        ListedPrinter& printer = printers[static_cast<std::size_t>(i)];
        // Opening re-enumerates: a printer unplugged meanwhile must not be read in another's place.
        if (usb.SelectUSBDevice(i) && usb.GetCurrentDevice() == i)
            printer.bRead = GetPrinterInfo(&printer.record) != 0;
    }
    if (!strSelected.empty()) {
        const auto it = FindSerial(printers, strSelected);
        if (it != printers.cend())
            usb.SelectUSBDevice(static_cast<int>(it - printers.cbegin()));
    }
    const int nSelected = usb.GetCurrentDevice();
    if (nSelected >= 0 && nSelected < nCount && printers[static_cast<std::size_t>(nSelected)].bRead)
        keeper.Adopt(printers[static_cast<std::size_t>(nSelected)].record);
    return printers;
}

} // namespace

int GetUSBPrinterList(int nMax, char (*names)[32], char (*serials)[32], int* pTypes)
{
    CPrinterLink& link = CPrinterLink::Process();
    if (link.IsWifiMode()) {
        LinkLog("GetUSBPrinterList: Wi-Fi mode is on; no USB printer listed");
        return 0;
    }
    if (nMax <= 0)
        return 0;
    CLinkSequence sequence(link);
    if (!sequence.IsHeld())
        return 0;
    const std::vector<ListedPrinter> printers = ListPrinters(link, nMax);
    for (std::size_t i = 0; i < printers.size(); ++i) {
        const ListedPrinter& printer = printers[i];
        if (pTypes)
            pTypes[i] = printer.bRead ? printer.record.nSystemType : 0;
        if (serials)
            CopyText(serials[i], printer.bRead ? printer.record.szSystemSN : kUnknownSerial);
        if (!names)
            continue;
        if (!printer.bRead)
            CopyText(names[i], kUnknownName);
        else if (IsBlankName(printer.record.szPrinterName))
            std::memset(names[i], 0, kFieldSize);
        else
            std::memcpy(names[i], printer.record.szPrinterName, kFieldSize);
    }
    return static_cast<int>(printers.size());
}

int ConnectUSBPrinter(const char* szSerial)
{
    CPrinterLink& link = CPrinterLink::Process();
    if (!szSerial || link.IsWifiMode())
        return 0;
    CLinkSequence sequence(link);
    if (!sequence.IsHeld())
        return 0;
    const std::vector<ListedPrinter> printers = ListPrinters(link, kMaxListed);
    const auto it = FindSerial(printers, szSerial);
    if (it == printers.cend())
        return 0;
    const int nResult = link.Usb().SelectUSBDevice(static_cast<int>(it - printers.cbegin()));
    if (nResult) {
        SetLinkPrinterRecord(it->record);
        link.SetNewFirmware(it->record.nFirmwareVer > kNewFirmwareVersion);
    }
    return nResult;
}

int GetCurPrinterSN(char* szSerial)
{
    CPrinterLink& link = CPrinterLink::Process();
    if (link.IsWifiMode()) {
        LinkLog("KS_WIFI: Don't call GetCurPrinterSN() in wifi mode");
        return 0;
    }
    const USBDeviceEntry* pEntry = link.Usb().GetEntry(link.Usb().GetCurrentDevice());
    if (!szSerial || !pEntry)
        return 0;
    const std::size_t nLength = strnlen(pEntry->szSerial, sizeof pEntry->szSerial - 1);
    std::memcpy(szSerial, pEntry->szSerial, nLength);
    szSerial[nLength] = '\0';
    return 1;
}
