// kestrune-printer-sim: one simulated Wi-Fi printer on loopback, for trying the program's printer
// screens without a printer and for watching a job by hand. It answers discovery and connect
// requests on UDP 127.0.0.1, connects back to the host that asks, prints one line per event on
// standard output and ends cleanly on SIGINT or SIGTERM. README.md beside this file describes it.
//
// Nothing here listens on, sends to or connects to an address outside 127.0.0.0/8, and the
// password is never printed.

#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterTextConversion.h"
#include "tools/printer-sim/CPrinterSimCore.h"
#include "tools/printer-sim/CSimDiscoveryResponder.h"
#include "tools/printer-sim/CSimJobStepper.h"
#include "tools/printer-sim/CSimWifiServer.h"

#include <netinet/in.h>
#include <signal.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kProgram = "kestrune-printer-sim";
constexpr int kBadOptions = 2;
// Firmware above this shifts its command bytes: the newest behaviour the link knows.
constexpr std::int32_t kNewestFirmware = kNewFirmwareVersion + 1;
constexpr std::uint16_t kDefaultPort = 31246;
// Counted in UTF-16 units, so a character outside the basic plane uses up two of the sixteen.
constexpr std::size_t kMaxNameUnits = 16;
// How often the program looks at the printer for events.
constexpr auto kTick = std::chrono::milliseconds(20);
// The replies before a fault are queued as faults that change nothing: at most this many.
constexpr int kMaxFaultAfter = 100000;
// A split reply: its first byte, then the rest after this pause.
constexpr auto kSplitPause = std::chrono::milliseconds(200);

// The defaults and limits are typed out here, so a change to kDefaultPort, kNewestFirmware,
// kMaxNameUnits, kMaxFaultAfter or the default serial number has to be repeated in this text.
constexpr const char* kUsage =
    "Usage: kestrune-printer-sim [options]\n"
    "One simulated Wi-Fi printer on loopback (127.0.0.1 only). It answers discovery and\n"
    "connect requests on UDP and prints one line per event; SIGINT or SIGTERM ends it.\n"
    "\n"
    "  --name TEXT        printer name announced (at most 16 characters; default none)\n"
    "  --serial N         serial number, 1 to 2147483647 (default 20240001)\n"
    "  --firmware N       firmware version reported (default 501, the newest the link knows)\n"
    "  --password TEXT    password a connect request must carry (default none)\n"
    "  --port N           UDP port of discovery on 127.0.0.1 (default 31246; 0: any, printed)\n"
    "  --pace real|10|100 job stepping speed: real time, ten or a hundred times faster\n"
    "                     (default real)\n"
    "  --record DIR       write each job's slot records into DIR (an existing folder)\n"
    "  --fault KIND@N     after N replies (N up to 100000), drop the next reply, split it\n"
    "                     (one byte, a pause, the rest) or close the connection instead:\n"
    "                     drop@N, split@N, close@N\n"
    "  --help             this text\n";

enum class FaultKind { kNone, kDrop, kSplit, kClose };

struct Options {
    std::u16string name;
    std::int32_t nSerial = PrinterSimConfig{}.nSerialNumber;
    std::int32_t nFirmware = kNewestFirmware;
    std::string password;
    std::uint16_t nPort = kDefaultPort;
    // Divides the real layer time in EventWatcher, so it must not be zero; ParsePace yields 1, 10
    // or 100.
    int nPace = 1;
    std::optional<fs::path> recordDir;
    FaultKind fault = FaultKind::kNone;
    int nFaultAfter = 0;
    bool bHelp = false;
};

// A bad option: the message and the exit code 2.
struct OptionError {
    std::string message;
};

// Accepts the text if one number fills all of it and lies from nMin to nMax, both included. "12x"
// stops at the x and throws; so do " 12" and "+12", because from_chars skips neither blanks nor a
// plus sign. A value too large for T is an error and does not wrap: 70000 for the 16-bit port
// throws.
template <typename T>
T ParseNumber(std::string_view option, std::string_view text, T nMin, T nMax)
{
    T value{};
    const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || result.ec != std::errc{} || result.ptr != text.data() + text.size() ||
        value < nMin || value > nMax)
        throw OptionError{std::string(option) + " needs a whole number from " + std::to_string(nMin) + " to " +
                          std::to_string(nMax) + ", not \"" + std::string(text) + "\""};
    return value;
}

std::u16string ParseName(std::string_view text)
{
    // The UTF-8 text and its UTF-16 form share the buffer; 4 bytes per unit leave room for both.
    std::vector<char> buffer(text.size() * 4 + 4, 0);
    std::memcpy(buffer.data(), text.data(), text.size());
    // A zero inside the text would end the name early in the loop below, so it is refused before
    // the conversion.
    if (text.find('\0') != std::string_view::npos || MBToUC(buffer.data(), static_cast<int>(buffer.size())) != 1)
        throw OptionError{"--name needs UTF-8 text"};
    std::u16string name;
    for (std::size_t i = 0; i + 1 < buffer.size(); i += 2) {
        // Joins two bytes, low byte first: 0x41 and 0x00 give 0x0041, the letter A. The casts to
        // unsigned keep a byte of 0x80 or more from being sign-extended over the other half.
        const auto unit = static_cast<char16_t>(static_cast<std::uint8_t>(buffer[i]) |
                                                static_cast<std::uint8_t>(buffer[i + 1]) << 8);
        if (unit == 0)
            break;
        name.push_back(unit);
    }
    if (name.size() > kMaxNameUnits)
        throw OptionError{"--name takes at most 16 characters"};
    return name;
}

// Returns a speed-up factor: 10 makes a layer take a tenth of its real time. The match is exact,
// so "x10" passes as a second spelling but "X10" does not.
int ParsePace(std::string_view text)
{
    if (text == "real")
        return 1;
    if (text == "10" || text == "x10")
        return 10;
    if (text == "100" || text == "x100")
        return 100;
    throw OptionError{"--pace takes real, 10 or 100, not \"" + std::string(text) + "\""};
}

// Splits at the first @, so "drop@5" gives kDrop and 5. The kind is stored before the count is
// checked; a throw leaves it behind, but main then ends without using the options.
void ParseFault(std::string_view text, Options& options)
{
    const std::size_t nAt = text.find('@');
    const std::string_view kind = text.substr(0, nAt);
    if (kind == "drop")
        options.fault = FaultKind::kDrop;
    else if (kind == "split")
        options.fault = FaultKind::kSplit;
    else if (kind == "close")
        options.fault = FaultKind::kClose;
    // The @ must be checked before the count is cut out: without one nAt is npos, nAt + 1 wraps to
    // 0 and the whole text would be parsed as the number.
    if (options.fault == FaultKind::kNone || nAt == std::string_view::npos)
        throw OptionError{"--fault takes drop@N, split@N or close@N, not \"" + std::string(text) + "\""};
    options.nFaultAfter = ParseNumber("--fault", text.substr(nAt + 1), 0, kMaxFaultAfter);
}

// Works from left to right, so a later value replaces an earlier one: "--serial 5 --serial 7" ends
// with 7. --help does not stop the loop, and a bad option after it still throws.
Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        std::optional<std::string_view> inlineValue;
        // Splits at the first equals sign, so "--password=a=b" gives the value "a=b".
        if (const std::size_t nEquals = option.find('='); option.starts_with("--") && nEquals != std::string_view::npos) {
            inlineValue = option.substr(nEquals + 1);
            option = option.substr(0, nEquals);
        }
        if (option == "--help") {
            options.bHelp = true;
            continue;
        }
        // Without an inline value this takes the next argument and moves i past it, so a branch
        // must call it exactly once. "--name=" counts as an inline value that is empty and does
        // not use up the next argument.
        const auto value = [&]() -> std::string_view {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= argc)
                throw OptionError{std::string(option) + " needs a value"};
            return argv[++i];
        };
        if (option == "--name")
            options.name = ParseName(value());
        else if (option == "--serial")
            options.nSerial = ParseNumber<std::int32_t>(option, value(), 1, std::numeric_limits<std::int32_t>::max());
        else if (option == "--firmware")
            options.nFirmware = ParseNumber<std::int32_t>(option, value(), 1, std::numeric_limits<std::int32_t>::max());
        else if (option == "--password")
            options.password = value();
        else if (option == "--port")
            options.nPort = ParseNumber<std::uint16_t>(option, value(), 0, std::numeric_limits<std::uint16_t>::max());
        else if (option == "--pace")
            options.nPace = ParsePace(value());
        else if (option == "--record") {
            const fs::path dir(value());
            // With an error_code, a path that cannot be examined comes back as false; the other
            // form would throw filesystem_error, which main does not catch.
            std::error_code error;
            if (!fs::is_directory(dir, error))
                throw OptionError{"--record needs an existing folder, not \"" + dir.string() + "\""};
            options.recordDir = dir;
        } else if (option == "--fault")
            ParseFault(value(), options);
        else
            throw OptionError{"unknown option \"" + std::string(option) + "\""};
    }
    return options;
}

// Flushes after each line, because standard output is usually block-buffered on a pipe or file and
// a script watching it would get the events late.
void Say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

// Puts the single fault of a run into the server's queue. For drop@3 three splits that change
// nothing go in first, then one drop, so the fourth reply is the one lost.
void ArmFault(CSimWifiServer& server, const Options& options)
{
    if (options.fault == FaultKind::kNone)
        return;
    // Replies before the fault pass whole: a split at their full length changes nothing.
    for (int i = 0; i < options.nFaultAfter; ++i)
        server.SplitNextReply(std::numeric_limits<std::size_t>::max(), std::chrono::milliseconds(0));
    switch (options.fault) {
    case FaultKind::kDrop:
        server.DropNextReply();
        break;
    case FaultKind::kSplit:
        server.SplitNextReply(1, kSplitPause);
        break;
    case FaultKind::kClose:
        server.CloseOnNextReply();
        break;
    case FaultKind::kNone:
        break;
    }
}

// Follows the printer: the connection, the commands as they come, and the job it runs, which a
// stepper steps layer by layer at the chosen pace.
class EventWatcher {
public:
    // Keeps references, so the server, the responder and the options must outlive the watcher. The
    // stepper is built from m_core, which therefore has to stay declared before m_stepper.
    EventWatcher(CSimWifiServer& server, CSimDiscoveryResponder& responder, const Options& options)
        : m_server(server), m_core(server.Core()), m_responder(responder), m_options(options),
          m_stepper(m_core, ILinkClock::System(), CSimJobStepper::kRealLayerTime / options.nPace)
    {
    }

    // One look at the printer, made by Run after each wait without an end signal. The connection
    // comes first, so "connected" is printed ahead of job lines found in the same look.
    void Tick()
    {
        WatchConnection();
        // Fetches a copy of the commands logged since the last look. The range is evaluated once,
        // so raising the counter inside the loop is harmless, and the next look starts at the
        // first unseen command.
        for (const CPrinterSimCore::Reply& command : m_core.ReceivedCommandsFrom(m_nCommandsSeen)) {
            ++m_nCommandsSeen;
            // The log holds the command byte with the firmware's shift already undone, so one
            // comparison serves old and new firmware.
            if (command.size() >= 3 && command[0] == CMD_SD_PROGRAM)
                OnSlotCommand(command[1], command[2]);
        }
        m_stepper.Tick();
        for (const CSimJobStepper::Event& event : m_stepper.TakeEvents())
            Say(EventLine(event));
    }

private:
    using Kind = CSimJobStepper::Event::Kind;

    static std::string EventLine(const CSimJobStepper::Event& event)
    {
        const std::string layer = std::to_string(event.nLayer);
        switch (event.kind) {
        case Kind::kStarted:
            return "job started: " + std::to_string(event.nLayers) + " layers";
        case Kind::kLayer:
            return "layer " + layer + " of " + std::to_string(event.nLayers);
        case Kind::kPaused:
            return "paused at layer " + layer;
        case Kind::kResumed:
            return "resumed at layer " + layer;
        case Kind::kStopped:
            return "stopped at layer " + layer;
        case Kind::kDone:
            break;
        }
        return "done";
    }

    void WatchConnection()
    {
        // Several requests between two looks give a single line, with the host name as it stands
        // now.
        const int nRequests = m_responder.ConnectRequests();
        if (nRequests != m_nConnectRequests) {
            m_nConnectRequests = nRequests;
            Say("connect request from host \"" + m_responder.HostName() + "\"");
        }
        const int nConnections = m_server.Connections();
        const bool bConnected = m_server.Connected();
        // The count shows a reconnect that the flag alone would hide: going from 1 to 2 with the
        // flag true at both looks prints "disconnected" and then "connected".
        if (nConnections != m_nConnections) {
            // A new connection replaces the old one; it may also have ended between two looks.
            if (m_bConnected)
                Say("disconnected");
            Say("connected");
            if (!bConnected)
                Say("disconnected");
        } else if (m_bConnected && !bConnected) {
            Say("disconnected");
        }
        m_nConnections = nConnections;
        m_bConnected = bConnected;
    }

    // A nonzero flag is just announced. Zero reads back what the slot holds when the tick gets
    // here, not when the command arrived; an empty slot or a run without --record gives neither a
    // file nor a message.
    void OnSlotCommand(int nSlot, int nFlag)
    {
        if (nFlag != 0) {
            Say("receiving a job into slot " + std::to_string(nSlot));
            return;
        }
        const std::vector<CSimJobStore::Record> records = m_core.Jobs().SlotRecords(nSlot);
        if (records.empty() || !m_options.recordDir)
            return;
        // The first job written, in slot 3, becomes job-1-slot-3.records. Numbering starts again
        // with each run, so a later run into the same folder overwrites files whose names match.
        const fs::path file = *m_options.recordDir / ("job-" + std::to_string(++m_nRecorded) + "-slot-" +
                                                      std::to_string(nSlot) + ".records");
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (const CSimJobStore::Record& record : records)
            out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
        // Closed before out is tested, so that a write error surfacing in the final flush still
        // turns the message into "cannot write".
        out.close();
        Say((out ? "records of slot " + std::to_string(nSlot) + " written to " : "cannot write ") + file.string());
    }

    CSimWifiServer& m_server;
    CPrinterSimCore& m_core;
    CSimDiscoveryResponder& m_responder;
    const Options& m_options;
    CSimJobStepper m_stepper;
    std::size_t m_nCommandsSeen = 0;
    int m_nConnectRequests = 0;
    int m_nConnections = 0;
    bool m_bConnected = false;
    int m_nRecorded = 0;
};

// Builds the printer from the core outwards and loops until an end signal; returns 1 if either
// socket has no port. The caller must have blocked endSignals. Locals are destroyed in reverse
// order, so the watcher goes before the server and responder it refers to.
int Run(const Options& options, const sigset_t& endSignals)
{
    PrinterSimConfig config;
    config.nSerialNumber = options.nSerial;
    config.nFirmwareVersion = options.nFirmware;
    auto core = std::make_shared<CPrinterSimCore>(config);
    CSimWifiServer server(core);
    CSimDiscoveryResponder responder(server, options.nPort);
    // With --port 0 the system picks the port, so the real one is read back here; sin_port is in
    // network byte order.
    const std::uint16_t nPort = ntohs(responder.Address().sin_port);
    if (server.Port() == 0 || nPort == 0) {
        std::fprintf(stderr, "%s: cannot listen on 127.0.0.1 port %u (in use?)\n", kProgram,
                     static_cast<unsigned>(options.nPort));
        return 1;
    }
    CSimDiscoveryResponder::Announcement announcement;
    announcement.nSerialNumber = static_cast<std::uint32_t>(options.nSerial);
    announcement.nSystemType = config.nModelCode;
    announcement.strName = options.name;
    responder.SetAnnouncement(announcement);
    responder.SetPassword(options.password);
    ArmFault(server, options);

    // Printed after the name, password and fault are set, so whoever waits for this line finds the
    // printer set up.
    Say("printer " + std::to_string(options.nSerial) + " (firmware " + std::to_string(options.nFirmware) +
        ") listening on 127.0.0.1 port " + std::to_string(nPort));
    EventWatcher watcher(server, responder, options);
    // 20 ms becomes 20,000,000 ns. This field must stay below one second, so a kTick of 1 s or
    // more would need the seconds field as well.
    const timespec tick{0, std::chrono::nanoseconds(kTick).count()};
    for (;;) {
        // Is both the loop's sleep and its signal check: a timeout returns -1 and leads to a Tick,
        // while SIGINT or SIGTERM arrives as a return value and needs no handler.
        const int nSignal = sigtimedwait(&endSignals, nullptr, &tick);
        if (nSignal == SIGINT || nSignal == SIGTERM)
            break;
        watcher.Tick();
    }
    Say("ending");
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        options = ParseOptions(argc, argv);
    } catch (const OptionError& error) {
        std::fprintf(stderr, "%s: %s\nTry %s --help.\n", kProgram, error.message.c_str(), kProgram);
        return kBadOptions;
    }
    if (options.bHelp) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    // Blocked before any thread starts, so every thread inherits the mask and the signals wait
    // for the main loop.
    sigset_t endSignals;
    sigemptyset(&endSignals);
    sigaddset(&endSignals, SIGINT);
    sigaddset(&endSignals, SIGTERM);
    // sigtimedwait relies on this block; unblocked, either signal would by default kill the
    // process before "ending" is printed.
    pthread_sigmask(SIG_BLOCK, &endSignals, nullptr);
    return Run(options, endSignals);
}
