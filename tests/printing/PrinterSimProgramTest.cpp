#include "printerlink/CKSWifi.h"
#include "printerlink/CPrinterLink.h"
#include "printerlink/KS_tagPrinterStatus.h"
#include "printerlink/PrinterApi.h"
#include "printerlink/PrinterCommand.h"
#include "printerlink/PrinterPrograms.h"
#include "printerlink/PrinterRecordApi.h"
#include "printerlink/SystemVarIndex.h"
#include "printerlink/WifiApi.h"
#include "printing/PrinterWIFI.h"
#include "printing/WifiNetConfig.h"
#include "slicer/CJobTransfer.h"
#include "slicer/ProgCmd.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a line the program owes may take before the test gives up on it; a guard against a
// hang, not a measured bound.
constexpr auto kLineGuard = std::chrono::seconds(20);
// The bound on a clean end after SIGTERM.
constexpr auto kExitBound = std::chrono::seconds(1);

fs::path ProgramPath()
{
    return fs::read_symlink("/proc/self/exe").parent_path() / "kestrune-printer-sim";
}

// The built simulator as a child process with its standard output on a pipe. It is ended only
// by its own pid; when a check failed before the test ended it, the destructor kills that pid.
class SimProgram {
public:
    explicit SimProgram(const std::vector<std::string>& args)
    {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0)
            return;
        std::vector<char*> argv;
        std::string path = ProgramPath().string();
        argv.push_back(path.data());
        std::vector<std::string> copies(args);
        for (std::string& arg : copies)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        m_pid = fork();
        if (m_pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        m_hOut = out[0];
    }

    ~SimProgram()
    {
        if (m_pid > 0 && !m_bReaped) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_hOut >= 0)
            close(m_hOut);
    }

    SimProgram(const SimProgram&) = delete;
    SimProgram& operator=(const SimProgram&) = delete;

    bool Started() const { return m_pid > 0 && m_hOut >= 0; }

    // Reads lines until one starts with prefix and returns it; empty when the output ends or the
    // guard runs out first.
    std::string WaitForLine(const std::string& prefix)
    {
        const Clock::time_point giveUp = Clock::now() + kLineGuard;
        for (;;) {
            while (m_nNext < m_lines.size())
                if (m_lines[m_nNext++].starts_with(prefix))
                    return m_lines[m_nNext - 1];
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
            if (left.count() <= 0 || !ReadMore(static_cast<int>(left.count())))
                return {};
        }
    }

    // Everything the program printed until it closed its output.
    std::string ReadAll()
    {
        const Clock::time_point giveUp = Clock::now() + kLineGuard;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(giveUp - Clock::now());
            if (left.count() <= 0 || !ReadMore(static_cast<int>(left.count())))
                break;
        }
        std::string all;
        for (const std::string& line : m_lines)
            all += line + "\n";
        return all + m_partial;
    }

    // Sends SIGTERM to the program's pid and waits at most kExitBound for it to end; its exit
    // status, or -1 when it did not end in time (or did not exit normally).
    int TerminateAndWait()
    {
        kill(m_pid, SIGTERM);
        return WaitExit(kExitBound);
    }

    int WaitExit(Clock::duration bound)
    {
        const Clock::time_point giveUp = Clock::now() + bound;
        int status = 0;
        for (;;) {
            const pid_t done = waitpid(m_pid, &status, WNOHANG);
            if (done == m_pid) {
                m_bReaped = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            if (Clock::now() >= giveUp)
                return -1;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

private:
    // Reads what is there within nWaitMs; false once the output has ended or nothing came.
    bool ReadMore(int nWaitMs)
    {
        pollfd pfd{m_hOut, POLLIN, 0};
        if (poll(&pfd, 1, nWaitMs) != 1)
            return false;
        char buffer[4096];
        const ssize_t n = read(m_hOut, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        m_partial.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = m_partial.find('\n')) != std::string::npos;) {
            m_lines.push_back(m_partial.substr(0, end));
            m_partial.erase(0, end + 1);
        }
        return true;
    }

    pid_t m_pid = -1;
    int m_hOut = -1;
    bool m_bReaped = false;
    std::vector<std::string> m_lines;
    std::size_t m_nNext = 0;
    std::string m_partial;
};

// The port from the program's first line, "... listening on 127.0.0.1 port N".
std::string PortOf(const std::string& line)
{
    const std::string marker = "port ";
    const std::size_t at = line.rfind(marker);
    return at == std::string::npos ? std::string() : line.substr(at + marker.size());
}

class PrinterSimProgram : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/kestrune-printer-sim-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_folder = pattern;
    }

    void TearDown() override
    {
        SetWifiMode(0);
        SetWifiSockin(-1);
        CKSWifi::Instance().ResetPacketCounter();
        CPrinterLink::Process().SetNewFirmware(false);
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    // Starts the program on an ephemeral port with the test's own folder for its records and a
    // PrinterWIFI that asks it, configured as the setting "WifiDiscoveryDestination" would.
    void Start(std::vector<std::string> args)
    {
        args.insert(args.end(), {"--port", "0", "--record", m_folder.string(), "--pace", "100"});
        m_program = std::make_unique<SimProgram>(args);
        ASSERT_TRUE(m_program->Started());
        const std::string port = PortOf(m_program->WaitForLine("printer "));
        ASSERT_FALSE(port.empty());
        const auto config = WifiNetConfig::FromDestinationSetting("127.0.0.1:" + port);
        ASSERT_TRUE(config.has_value());
        m_wifi = std::make_unique<PrinterWIFI>(*config);
    }

    void ExpectCleanEnd() { EXPECT_EQ(m_program->TerminateAndWait(), 0); }

    fs::path m_folder;
    std::unique_ptr<SimProgram> m_program;
    std::unique_ptr<PrinterWIFI> m_wifi;
};

TEST_F(PrinterSimProgram, HelpExitsWithZero)
{
    SimProgram program({"--help"});
    ASSERT_TRUE(program.Started());
    const std::string text = program.ReadAll();
    EXPECT_EQ(program.WaitExit(kLineGuard), 0);
    for (const char* option : {"--name", "--serial", "--firmware", "--password", "--port", "--pace", "--record",
                               "--fault", "--help"})
        EXPECT_NE(text.find(option), std::string::npos) << option;
}

TEST_F(PrinterSimProgram, BadOptionExitsWithTwo)
{
    SimProgram program({"--pace", "7"});
    ASSERT_TRUE(program.Started());
    EXPECT_EQ(program.ReadAll(), "");
    EXPECT_EQ(program.WaitExit(kLineGuard), 2);
}

TEST_F(PrinterSimProgram, DiscoveryFindsItByName)
{
    Start({"--name", "Bench Sim", "--serial", "4242"});
    const PrinterWIFI::Guard sequence = m_wifi->Lock();
    ASSERT_EQ(m_wifi->DiscoverPrinters(), 1);
    const tagPrinterAnnounce& announce = m_wifi->m_pAnswered[0]->announce;
    EXPECT_EQ(std::u16string(announce.szPrinterName, 9), u"Bench Sim");
    EXPECT_EQ(announce.szPrinterName[9], 0);
    EXPECT_EQ(announce.nSerialNumber, 4242u);
    ExpectCleanEnd();
}

// Connects as the program does (discovery, connect-back, the socket handed to the link), reads
// the status, and streams a small job of engine records into a slot and runs it: the program
// writes the slot's records into its folder and steps the job's layers.
TEST_F(PrinterSimProgram, ConnectStatusAndRecordedJob)
{
    Start({"--password", "kestrel9"});
    const PrinterWIFI::Guard sequence = m_wifi->Lock();
    ASSERT_EQ(m_wifi->DiscoverPrinters(), 1);
    m_wifi->m_host.SetPassword("kestrel9");
    ASSERT_EQ(m_wifi->ConnectPrinter("20240001"), 1);
    ASSERT_FALSE(m_program->WaitForLine("connected").empty());

    SetWifiMode(1);
    SetWifiSockin(m_wifi->m_pAnswered[0]->nSocket);
    EXPECT_GT(ConnectToPrinter(), kNewFirmwareVersion);
    KS_tagPrinterStatus status;
    ASSERT_EQ(GetPrinterStatus(&status), 1);
    EXPECT_EQ(status.nSystemStatus, 3);

    constexpr int kSlot = 4;
    const std::vector<ProgCmd> job = {ProgCmd::SetVar(SV_CUR_LAYER, 1), ProgCmd::Move(10.0f, 1.0f, 10.0f, 1.0f),
                                      ProgCmd::SetVar(SV_CUR_LAYER, 2), ProgCmd::Move(10.0f, 2.0f, 10.0f, 2.0f),
                                      ProgCmd::End(), ProgCmd::End(), ProgCmd::End()};
    CJobTransfer transfer;
    ASSERT_EQ(UseSDProgramBuf(kSlot, 1), 1);
    ASSERT_EQ(transfer.WritePacket(static_cast<int>(job.size()), job.data()), 1);
    ASSERT_EQ(UseSDProgramBuf(kSlot, 0), 1);
    ASSERT_EQ(StartResumeProgram(), 1);

    const std::string written = m_program->WaitForLine("records of slot 4 written to ");
    ASSERT_FALSE(written.empty());
    const fs::path file = m_folder / "job-1-slot-4.records";
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(bytes.size(), job.size() * sizeof(ProgCmd));
    EXPECT_EQ(std::memcmp(bytes.data(), job.data(), bytes.size()), 0);

    EXPECT_EQ(m_program->WaitForLine("job started"), "job started: 2 layers");
    EXPECT_EQ(m_program->WaitForLine("layer "), "layer 1 of 2");
    EXPECT_EQ(m_program->WaitForLine("layer "), "layer 2 of 2");
    EXPECT_EQ(m_program->WaitForLine("done"), "done");
    ExpectCleanEnd();
}

} // namespace
