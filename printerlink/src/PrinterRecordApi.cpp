/*
 * Fills the printer's description and status records over the link and moves SD blocks in both
 * directions. GetPrinterInfo connects, reads the main description by the channel in use, then adds
 * timings, SD blocks and, where job commands exist, cartridge amounts to the caller's record. That
 * record becomes the library's own copy only after the SD blocks have all been read, and
 * ReadStatusUsb later takes its axis scales from that copy. Status is gathered variable by
 * variable over USB but arrives as one image over Wi-Fi. SavePrinterInfoToSD goes the other way
 * and encodes the same blocks the description is decoded from.
 */
#include "printerlink/PrinterRecordApi.h"

#include "printerlink/CLinkSequence.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/KS_tagMaterials.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterSDBlocks.h"
#include "printerlink/PrinterSystemVars.h"
#include "printerlink/SystemVarIndex.h"
#include "printerlink/tagCartridgeInfo.h"

#include "LinkPrinterRecord.h"
#include "PrinterExchange.h"
#include "SafeCast.h"
#include "printerlink/ByteOrder.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Request bytes that ask for the description: over USB it comes as a sequence of replies,
// over Wi-Fi as one record.
constexpr std::uint8_t kInfoOverUsb = 'w';
constexpr std::uint8_t kInfoOverWifi = 0;
constexpr std::chrono::milliseconds kInfoReplyPause{10};
// Sizes of the description's parts.
constexpr std::size_t kIdentitySize = 28;
constexpr std::size_t kGeometrySize = 56;
constexpr std::size_t kGeometrySetCountAt = 52;
// Half a profile is 15 float32 values, 15 x 4 = 60 bytes; over USB the two halves come as separate
// replies.
constexpr std::size_t kProfileHalfSize = 60;
// A full reply is the 148 bytes before the profiles plus ten profiles of 136 bytes: 148 + 1360 =
// 1508.
constexpr int kWifiInfoSize = 1508;
constexpr std::size_t kWifiNameAt = 28;
constexpr std::size_t kWifiNameSize = 64;
constexpr std::size_t kWifiGeometryAt = 92;
// This is 92 + 52, so the count lies at the same distance from the start of the geometry as in the
// USB reply.
constexpr std::size_t kWifiSetCountAt = 144;
constexpr std::size_t kWifiProfilesAt = 148;
constexpr std::size_t kWifiProfileSize = 136;
constexpr std::size_t kWifiProfileNameSize = 16;
// A profile whose flag (value 0) is above this keeps value 17 in tenths.
constexpr double kProfileFlagScaled = 100.0;
constexpr int kProfileScaledValue = 17;
// System variables read into the description besides SV_TIMER_FREQ.
constexpr int kVarNozzleChangeMs = 42;
constexpr int kVarTravelMs = 43;
constexpr int kVarRetractMs = 54;
constexpr std::int32_t kDefaultTimerFreq = 20000000;
// Request of the status record over Wi-Fi and of the cartridge record, padded with zeros.
constexpr std::uint8_t kRecordStatus = 1;
constexpr std::uint8_t kRecordCartridge = 2;
constexpr int kStatusRequestSize = 64;
constexpr int kCartridgeRequestSize = 50;
// Milligrams in a kg, the unit of the cartridge amounts.
constexpr double kMgPerKg = 1e6;
constexpr int kAxes = 4;
// The request carries the block number in one byte: a larger number would reach another block.
constexpr int kLastSdBlock = 255;
// A description announcing more profiles than this is not a printer's: over USB every profile
// costs three reads, and the count would drive them without bound.
constexpr std::int32_t kMaxAnnouncedProfiles = 255;

bool IsSdBlock(int nBlock)
{
    return nBlock >= 0 && nBlock <= kLastSdBlock;
}

// Copies text of at most nTextLength bytes, up to its NUL, into a field that keeps a final NUL.
void CopyText(char* pField, std::size_t nFieldSize, const std::uint8_t* pText, std::size_t nTextLength)
{
    // The search stops at nTextLength, so text without a NUL is not read past its end; it is then
    // cut to the field size less one.
    const auto* pEnd = static_cast<const std::uint8_t*>(std::memchr(pText, 0, nTextLength));
    const std::size_t nLength =
        std::min(pEnd ? static_cast<std::size_t>(pEnd - pText) : nTextLength, nFieldSize - 1);
    std::memset(pField, 0, nFieldSize);
    std::memcpy(pField, pText, nLength);
}

void SetSerialText(tag_KSPrint& rec, std::int32_t nSerial)
{
    // to_chars writes no terminating NUL. Clearing the field first and keeping its last byte out
    // of the range provides one.
    std::memset(rec.szSystemSN, 0, sizeof(rec.szSystemSN));
    std::to_chars(rec.szSystemSN, rec.szSystemSN + sizeof(rec.szSystemSN) - 1, nSerial);
}

// Identity fields common to both forms of the description; the nozzle count is the caller's.
void ReadIdentity(const std::uint8_t* p, tag_KSPrint& rec)
{
    // The reads follow the byte layout and cannot be reordered. The skipped four bytes at offset 8
    // are where the Wi-Fi form has its nozzle count, which ReadDescriptionWifi picks up itself.
    le::Reader r(p);
    rec.dInfoVersion = r.Next<float>();
    rec.nSystemType = r.Next<std::int32_t>();
    r.Skip(sizeof(std::int32_t));
    rec.nHardwareVer = r.Next<std::int32_t>();
    rec.dInfoVersion2 = r.Next<float>();
    SetSerialText(rec, r.Next<std::int32_t>());
    rec.nNozzleType = r.Next<std::int32_t>();
}

// Build area, nozzle height and axis scales; returns the profile count the printer reports.
std::int32_t ReadGeometry(const std::uint8_t* p, std::size_t nSetCountAt, tag_KSPrint& rec)
{
    le::Reader r(p);
    rec.dXMin = r.Next<float>();
    rec.dXMax = r.Next<float>();
    rec.dYMin = r.Next<float>();
    rec.dYMax = r.Next<float>();
    rec.dNozzleMaxHeight = r.Next<float>();
    for (double& v : rec.dStepsPerUnit)
        v = r.Next<float>();
    // The count is read by its offset and not through the reader, because it does not directly
    // follow the axis scales.
    return le::Get<std::int32_t>(p + nSetCountAt);
}

// nFirst shifts only the place in the profile; p points at the first value wanted. The second USB
// half thus fills values 15 to 29 from the start of its own reply.
void ReadProfileValues(const std::uint8_t* p, int nFirst, int nCount, tagPrintSet& set)
{
    for (int i = 0; i < nCount; ++i)
        set.dValue[nFirst + i] = le::Get<float>(p + sizeof(float) * static_cast<std::size_t>(i));
}

// One read-only exchange of the USB description sequence.
bool ReadNextReply(Bytes& reply)
{
    reply.assign(kMaxCommandLength, 0);
    // On the way in nLength is the room in the buffer, on the way out the number of bytes
    // received, to which the reply is then cut.
    int nLength = kMaxCommandLength;
    if (CPrinterLink::Process().SendCommand(nullptr, reply.data(), 0, &nLength) != 1)
        return false;
    reply.resize(static_cast<std::size_t>(nLength));
    return true;
}

// The order of the replies is fixed: identity, type name, geometry, three replies per profile and
// one closing reply. A failure in between returns false and leaves rec partly filled.
bool ReadDescriptionUsb(tag_KSPrint& rec)
{
    CPrinterLink& link = CPrinterLink::Process();
    // The description comes as many replies; no other exchange may land between them.
    const CLinkSequence sequence(link);
    if (!sequence.IsHeld())
        return false;
    const std::uint8_t command[2] = {CMD_INFO, kInfoOverUsb};
    int nAckLength = 0;
    if (link.SendCommand(command, nullptr, sizeof command, &nAckLength) != 1)
        return false;

    Bytes reply;
    link.Clock().Sleep(kInfoReplyPause);
    if (!ReadNextReply(reply) || reply.size() < kIdentitySize)
        return false;
    ReadIdentity(reply.data(), rec);
    // The hundreds of the nozzle type give the count: 200 means two nozzles, while a type below
    // 100 counts as one.
    rec.nNozzleNum = rec.nNozzleType / 100 > 0 ? rec.nNozzleType / 100 : 1;

    link.Clock().Sleep(kInfoReplyPause);
    if (!ReadNextReply(reply))
        return false;
    CopyText(rec.szSystemType, sizeof(rec.szSystemType), reply.data(), reply.size());

    if (!ReadNextReply(reply) || reply.size() < kGeometrySize)
        return false;
    // A negative count is taken as no profiles. The limit is tested before the loop, since the
    // reported count and not the stored one decides how many replies are read.
    const std::int32_t nReported = std::max(ReadGeometry(reply.data(), kGeometrySetCountAt, rec), 0);
    if (nReported > kMaxAnnouncedProfiles)
        return false;
    rec.nSetCount = std::min(nReported, tag_KSPrint::kMaxSets);

    // Profiles beyond the record's room are read and dropped so that no reply stays behind
    // for the next command.
    for (std::int32_t i = 0; i < nReported; ++i) {
        Bytes name, first, second;
        // The reads run from left to right and stop at the first failure, which keeps name, first
        // half and second half matched to their replies.
        if (!ReadNextReply(name) || !ReadNextReply(first) || !ReadNextReply(second) ||
            first.size() < kProfileHalfSize || second.size() < kProfileHalfSize)
            return false;
        if (i >= tag_KSPrint::kMaxSets)
            continue;
        tagPrintSet& set = rec.sets[i];
        CopyText(set.szName, sizeof(set.szName), name.data(), name.size());
        ReadProfileValues(first.data(), 0, 15, set);
        ReadProfileValues(second.data(), 15, 15, set);
    }
    // The closing reply's content is not used, but it must be taken off the link, and the
    // description counts as failed without it.
    return ReadNextReply(reply);
}

bool ReadDescriptionWifi(tag_KSPrint& rec)
{
    const std::uint8_t command[2] = {CMD_INFO, kInfoOverWifi};
    Bytes reply;
    // The fixed part of 148 bytes is enough to go on; a reply cut short after it just yields fewer
    // profiles.
    if (!ExchangeForData(command, sizeof command, kWifiInfoSize, reply) || reply.size() < kWifiProfilesAt)
        return false;
    ReadIdentity(reply.data(), rec);
    rec.nNozzleNum = le::Get<std::int32_t>(reply.data() + 8);
    CopyText(rec.szSystemType, sizeof(rec.szSystemType), reply.data() + kWifiNameAt, kWifiNameSize);
    const std::int32_t nReported =
        ReadGeometry(reply.data() + kWifiGeometryAt, kWifiSetCountAt - kWifiGeometryAt, rec);
    // Only whole profiles count: 500 bytes hold (500 - 148) / 136 = 2, and the rest is ignored.
    // The reported count is then limited by this and by the record's room, so the loop stays
    // inside both.
    const auto nHeld = static_cast<std::int32_t>((reply.size() - kWifiProfilesAt) / kWifiProfileSize);
    rec.nSetCount = std::clamp(nReported, 0, std::min(nHeld, tag_KSPrint::kMaxSets));
    for (int i = 0; i < rec.nSetCount; ++i) {
        const std::uint8_t* p =
            reply.data() + kWifiProfilesAt + kWifiProfileSize * static_cast<std::size_t>(i);
        tagPrintSet& set = rec.sets[i];
        CopyText(set.szName, sizeof(set.szName), p, kWifiProfileNameSize);
        ReadProfileValues(p + kWifiProfileNameSize, 0, tagPrintSet::kValueCount, set);
    }
    return true;
}

// Each timing is optional: when a read fails, its field keeps the value it had. A timer frequency
// of 0 is replaced by the default.
void ReadTimings(tag_KSPrint& rec)
{
    int nValue = 0;
    if (GetSystemVar(SV_TIMER_FREQ, nValue))
        rec.nTimerFreq = nValue == 0 ? kDefaultTimerFreq : nValue;
    if (GetSystemVar(kVarNozzleChangeMs, nValue))
        rec.dNozzleChangeTime = nValue / 1000;
    if (GetSystemVar(kVarTravelMs, nValue))
        rec.dTravelTimeBase = nValue / 1000.0;
    if (GetSystemVar(kVarRetractMs, nValue))
        rec.dRetractTime = nValue / 1000.0;
}

bool ReadDescriptionBlocks(tag_KSPrint& rec)
{
    std::uint8_t block[PrinterSDBlocks::kMaxBlockSize];
    for (const int nBlock : PrinterSDBlocks::kDescriptionBlocks) {
        // The tables are cleared before their block is read, so a failed read leaves zeros in them
        // and not values from earlier use of the record.
        if (nBlock == PrinterSDBlocks::kCompTable)
            std::fill(std::begin(rec.dCompTable), std::end(rec.dCompTable), 0.0);
        if (nBlock == PrinterSDBlocks::kNozzleOffsets)
            std::fill(std::begin(rec.dNozzleOffsets), std::end(rec.dNozzleOffsets), 0.0);
        const auto nSize = static_cast<int>(PrinterSDBlocks::BlockSize(nBlock));
        // The first block that fails ends the reading; blocks decoded before it stay in the
        // record.
        if (ReadSDBlock(nBlock, nSize, block) != 1)
            return false;
        PrinterSDBlocks::Decode(nBlock, block, rec);
    }
    return true;
}

void ReadCartridgeMaterials(tag_KSPrint& rec)
{
    // A failed read leaves the record cleared, so the materials read as zero.
    std::array<int, tagCartridgeInfo::kImageSize / sizeof(int)> raw{};
    GetCurMaterialOnPrinter(raw.data());
    tagCartridgeInfo c;
    c.LoadImage(reinterpret_cast<const std::uint8_t*>(raw.data()));
    rec.nMaterial1 = c.nMaterialType1;
    rec.nMaterial2 = c.nMaterialType2;
    // Amounts arrive in milligrams: a counter of 250000 becomes 0.25 kg.
    rec.dMaterialCounter1 = c.nCounter1 / kMgPerKg;
    rec.dMaterialCounter2 = c.nCounter2 / kMgPerKg;
    // The total is what remains plus what was used. One operand is converted first so that the sum
    // is formed in double and cannot overflow an int.
    rec.dMaterialTotal1 = (static_cast<double>(c.nRemaining1) + c.nUsed1) / kMgPerKg;
    rec.dMaterialTotal2 = (static_cast<double>(c.nRemaining2) + c.nUsed2) / kMgPerKg;
    rec.dMaterialUsed1 = c.nUsed1 / kMgPerKg;
    rec.dMaterialUsed2 = c.nUsed2 / kMgPerKg;
}

// Reads the variables of one status field; false (field left as it was) when any read fails.
template <std::size_t N> bool ReadVars(const std::array<int, N>& indexes, std::array<int, N>& values)
{
    // On failure the values read before it are already in the array, so callers must use the array
    // only when the result is true.
    for (std::size_t i = 0; i < N; ++i)
        if (!GetSystemVar(indexes[i], values[i]))
            return false;
    return true;
}

// Reads the system variables behind each field in the order of the record; the variable
// numbers are those the status record's fields are defined by.
int ReadStatusUsb(KS_tagPrinterStatus& st)
{
    int v = 0;
    float f = 0.0f;
    if (GetSystemVar(SV_SYSTEM_STATE, v))
        st.nSystemStatus = static_cast<std::uint8_t>(v);
    // This is the one variable whose failure fails the whole status. Other reads that fail leave
    // their field as the caller passed it in.
    if (!GetSystemVar(SV_PRINTER_STATUS, v))
        return 0;
    st.nPrinterStatus = static_cast<std::uint8_t>(v);
    if (GetSystemVar(SV_CUR_LAYER, v))
        st.nCurLayer = static_cast<std::int16_t>(v);
    // Scaled in single precision as the printer scales its own status record, so both channels
    // show the same tenths (in double 0.7f x 10 is 6.99999...).
    if (GetFloatVar(SV_CUR_HEIGHT, f))
        st.nCurHeight = TruncateTo<std::int16_t>(f * 10.0f);
    // Time and percentage share one number, with the percentage in the low byte: 10 and 50 give 10
    // x 256 + 50 = 2610. Both must be read, or the old pair stays.
    std::array<int, 2> remain{};
    if (ReadVars(std::array<int, 2>{SV_TIME_REMAINING, SV_FINISHED_PERCENT}, remain))
        st.nRemain = static_cast<std::int32_t>(static_cast<std::uint32_t>(remain[0]) * 256u +
                                               static_cast<std::uint32_t>(remain[1]));
    // Temperatures are held in fiftieths of a degree, so 200.5 is stored as 10025.
    for (int i = 0; i < 4; ++i)
        if (GetFloatVar(SV_TEMPERATURE + i, f))
            st.nTemperature[i] = TruncateTo<std::int16_t>(f * 50.0f);
    for (int i = 0; i < 3; ++i) {
        if (!GetSystemVar(SV_HEATER_NOZZLE1 + i, v))
            continue;
        // Only this heater's bit is changed, so a heater whose read failed keeps its earlier bit.
        const auto bit = static_cast<std::uint8_t>(1u << i);
        st.nHeaterBits = static_cast<std::uint8_t>(v != 0 ? (st.nHeaterBits | bit) : (st.nHeaterBits & ~bit));
    }
    for (int i = 0; i < kAxes; ++i) {
        std::array<int, 5> m{};
        if (!ReadVars(std::array<int, 5>{SV_MOTOR_STATUS + i, 24 + i, 38 + i, 34 + i, 30 + i}, m))
            continue;
        // One byte packs five variables: status in bits 0 to 2, three flags in bits 3 to 5 and the
        // last value from bit 6 up. Status 2 with the first flag set and a last value of 1 gives 2
        // + 8 + 64 = 74. The cast to a byte keeps only the two low bits of the last value.
        const unsigned bits = (static_cast<unsigned>(m[0]) & 7u) + (m[1] != 0 ? 8u : 0u) +
                              (m[2] != 0 ? 16u : 0u) + (m[3] != 0 ? 32u : 0u) +
                              64u * static_cast<unsigned>(m[4]);
        st.nMotorStatus[i] = static_cast<std::uint8_t>(bits);
    }

    const tag_KSPrint own = GetLinkPrinterRecord();
    // The precision is switched for the position reads and must be switched back afterwards, which
    // is why a failed read moves on to the next axis and does not return.
    SetZPrecision(1);
    for (int i = 0; i < kAxes; ++i) {
        std::int32_t nSteps = 0;
        if (!ReadPositionSteps(i, nSteps))
            continue;
        // Without a scale (no description read yet) the position cannot be known.
        const double dScale = own.dStepsPerUnit[i];
        st.fMotorPos[i] = dScale != 0.0 ? static_cast<float>(nSteps / dScale) : 0.0f;
    }
    SetZPrecision(0);

    if (GetSystemVar(94, v))
        st.nExtra1 = v;
    if (GetSystemVar(95, v))
        st.nExtra2 = v;
    if (GetSystemVar(SV_OUTPORTS, v))
        st.nOutPorts = v;
    if (GetSystemVar(SV_INPORTS, v))
        st.nInPorts = v;
    st.nReserved[0] = -1;
    st.nReserved[1] = -1;
    return 1;
}

int ReadStatusWifi(KS_tagPrinterStatus& st)
{
    // The bytes after the first two are zero by initialisation, which supplies the padding of the
    // request.
    std::uint8_t command[kStatusRequestSize] = {CMD_RECORD, kRecordStatus};
    Bytes reply;
    if (!ExchangeForData(command, sizeof command, KS_tagPrinterStatus::kImageSize, reply) ||
        reply.size() < KS_tagPrinterStatus::kImageSize)
        return 0;
    st.LoadImage(reply.data());
    return 1;
}

} // namespace

// Returns 0 when there is no connection or the main description fails, -1 when only the SD blocks
// could not be read, and 1 when the record is complete enough to be adopted. ListPrinters tests
// for a result other than 0 and so accepts -1 as well.
int GetPrinterInfo(tag_KSPrint* pRecord)
{
    if (!pRecord)
        return 0;
    tag_KSPrint& rec = *pRecord;
    const int nVersion = ConnectToPrinter();
    // The version is stored in the record and in the library before it is tested, so a failed
    // connection leaves 0 in both.
    rec.SetFirmwareVersion(nVersion);
    SetLinkFirmwareVersion(nVersion);
    if (nVersion == 0)
        return 0;

    const bool bRead =
        CPrinterLink::Process().IsWifiMode() ? ReadDescriptionWifi(rec) : ReadDescriptionUsb(rec);
    if (!bRead)
        return 0;
    for (int i = 0; i < rec.nSetCount; ++i) {
        tagPrintSet& set = rec.sets[i];
        // Both channels deliver the value unscaled, so the correction is made once here: with a
        // flag above 100, a value of 2.5 becomes 25.
        if (set.dValue[0] > kProfileFlagScaled)
            set.dValue[kProfileScaledValue] *= 10.0;
    }

    ReadTimings(rec);
    if (!ReadDescriptionBlocks(rec))
        return -1;
    if (HasJobCommands())
        ReadCartridgeMaterials(rec);

    // The library's copy is replaced last, so none of the early returns above puts a partly read
    // record in its place.
    SetLinkPrinterRecord(rec);
    return 1;
}

int SavePrinterInfoToSD(tag_KSPrint* pRecord)
{
    if (!pRecord)
        return 0;
    // A block that fails to write does not stop the others; the result is 0 if at least one write
    // failed.
    int nResult = 1;
    std::uint8_t block[PrinterSDBlocks::kMaxBlockSize];
    for (const int nBlock : PrinterSDBlocks::kDescriptionBlocks) {
        // This changes the caller's record, not a copy, so that the record and the block written
        // from it hold the same offsets.
        if (nBlock == PrinterSDBlocks::kXYCalib)
            pRecord->ClampOffsets();
        const auto nSize = static_cast<int>(PrinterSDBlocks::Encode(nBlock, *pRecord, block));
        if (WriteSDBlock(nBlock, nSize, block) != 1)
            nResult = 0;
    }
    // The material definitions come from the global table and not from pRecord; the buffer is free
    // for reuse once the last description block has been written.
    g_MaterialDefs.StoreImage(block);
    if (WriteSDBlock(PrinterSDBlocks::kMaterialDefs, KS_tagMaterials::kImageSize, block) != 1)
        nResult = 0;
    return nResult;
}

int GetPrinterStatus(KS_tagPrinterStatus* pStatus)
{
    if (!pStatus)
        return 0;
    // Marked before the exchange, so after a failed read the caller finds the status as not read
    // and not an old one.
    pStatus->nPrinterStatus = KS_tagPrinterStatus::kStatusNotRead;
    return CPrinterLink::Process().IsWifiMode() ? ReadStatusWifi(*pStatus) : ReadStatusUsb(*pStatus);
}

int ReadSDBlock(int nBlock, int nLength, unsigned char* pBuffer)
{
    if (!IsSdBlock(nBlock) || nLength < 0 || nLength > static_cast<int>(PrinterSDBlocks::kMaxBlockSize) ||
        !pBuffer)
        return 0;
    const std::uint8_t command[3] = {CMD_SD_READ, static_cast<std::uint8_t>(nBlock),
                                     static_cast<std::uint8_t>(nLength)};
    Bytes reply;
    // The length must match exactly; a shorter or longer reply is refused and pBuffer stays
    // untouched.
    if (!ExchangeForData(command, sizeof command, nLength, reply) ||
        reply.size() != static_cast<std::size_t>(nLength))
        return 0;
    std::copy(reply.begin(), reply.end(), pBuffer);
    return 1;
}

int WriteSDBlock(int nBlock, int nLength, const unsigned char* pData)
{
    // A null pData is accepted only together with a length of 0, where nothing is copied.
    if (!IsSdBlock(nBlock) || nLength < 0 || nLength > static_cast<int>(PrinterSDBlocks::kMaxBlockSize) ||
        (!pData && nLength > 0))
        return 0;
    std::uint8_t command[3 + PrinterSDBlocks::kMaxBlockSize] = {
        CMD_SD_WRITE, static_cast<std::uint8_t>(nBlock), static_cast<std::uint8_t>(nLength)};
    std::copy(pData, pData + nLength, command + 3);
    Bytes reply;
    if (!ExchangeForData(command, 3 + nLength, 1, reply) || reply.empty())
        return 0;
    // The write counts as done only if the first reply byte equals the length sent: 100 bytes need
    // an answer of 100.
    return reply[0] == nLength ? 1 : 0;
}

int GetCurMaterialOnPrinter(int* pRecord)
{
    // This return comes before the clearing, so pRecord keeps its content when the printer has no
    // job commands. Failures after it leave the record zeroed.
    if (!pRecord || !HasJobCommands())
        return -1;
    // The size is in bytes while pRecord points to int: the caller must provide room for
    // kImageSize bytes.
    std::memset(pRecord, 0, tagCartridgeInfo::kImageSize);
    std::uint8_t command[kCartridgeRequestSize] = {CMD_RECORD, kRecordCartridge};
    Bytes reply;
    if (!ExchangeForData(command, sizeof command, tagCartridgeInfo::kImageSize, reply) ||
        reply.size() < tagCartridgeInfo::kImageSize)
        return -1;
    std::memcpy(pRecord, reply.data(), tagCartridgeInfo::kImageSize);
    tagCartridgeInfo c;
    c.LoadImage(reply.data());
    // The sum of both counters is formed unsigned, because overflow of a signed addition would be
    // undefined.
    return static_cast<int>(static_cast<std::uint32_t>(c.nCounter1) +
                            static_cast<std::uint32_t>(c.nCounter2));
}
