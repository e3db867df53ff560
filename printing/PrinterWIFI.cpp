/*
 * Sends discovery requests over UDP, keeps a table of the printers that announce themselves, and
 * has a chosen one open a TCP connection back to this host. A discovery passes the datagrams it
 * reads through the frame parser into the table, then rebuilds the answered list, which is where a
 * connect attempt looks up its target. The listener is opened first because the host descriptor
 * built into the requests takes its port from it. Operations that open, close or wait on sockets
 * share one recursive lock, so they can call each other. Closing the sockets leaves the table
 * alone, while choosing an adapter drops both.
 */
#include "printing/PrinterWIFI.h"

#include "base/ConfigStore.h"
#include "base/Log.h"
#include "printerlink/ByteOrder.h"
#include "printerlink/WifiFrameHeader.h"
#include "printing/PrintingEnvironment.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <cstring>

namespace {

constexpr std::uint8_t kMagic = WifiFrameHeader::kMagic;
// The shortest datagram that carries a frame: the header and at least one more byte.
constexpr std::size_t kMinFrame = WifiFrameHeader::kSize + 1;

// Returns the header's size, which is the offset where the caller puts the payload. nPayload must
// fit in 16 bits, since the length field is cut to that.
std::size_t StoreHeader(std::uint16_t nType, std::size_t nPayload, std::uint8_t* out)
{
    WifiFrameHeader header;
    header.nType = nType;
    header.nLength = static_cast<std::uint16_t>(nPayload);
    header.Store(out);
    return WifiFrameHeader::kSize;
}

// Leaves -1 behind, the mark of a closed socket that OpenSockets tests, so a repeated call does
// nothing and cannot close a descriptor number the system has since given out again.
void CloseSocket(int& hSocket)
{
    if (hSocket >= 0)
        close(hSocket);
    hSocket = -1;
}

// The zero time-out makes this a look, not a wait. poll also reports errors and hang-ups nobody
// asked for, so the result is masked with the wanted events.
bool PollFor(int hSocket, short events)
{
    pollfd pfd{hSocket, events, 0};
    return poll(&pfd, 1, 0) == 1 && (pfd.revents & events);
}

struct ProcessConfig {
    std::mutex mutex;
    // Set by ResetForTests; until then new objects follow the program's settings.
    std::optional<WifiNetConfig> config;
};

// Set once the process's object has been asked for.
std::atomic<bool> g_instanceMade{false};

// The configuration new objects are made with.
ProcessConfig& NewObjectConfig()
{
    static ProcessConfig process;
    return process;
}

// The network, unless the settings point discovery at a loopback destination.
WifiNetConfig SettingsNetConfig()
{
    std::string text;
    if (!GetConfigValue(text, "Global", WifiNetConfig::kDestinationKey) || text.empty())
        return {};
    if (std::optional<WifiNetConfig> config = WifiNetConfig::FromDestinationSetting(text))
        return *config;
    WriteLog(L"WifiDiscoveryDestination setting unusable (only 127.x.y.z or 127.x.y.z:port): ",
             L"printers are looked for on the network");
    return {};
}

// The lock is held until the copy is made, so ResetForTests cannot replace the configuration while
// it is read. A configuration left by a test wins, and the settings are then not read.
WifiNetConfig CurrentNewObjectConfig()
{
    ProcessConfig& process = NewObjectConfig();
    const std::lock_guard lock(process.mutex);
    return process.config ? *process.config : SettingsNetConfig();
}

} // namespace

PrinterWIFI::PrinterWIFI() : PrinterWIFI(CurrentNewObjectConfig()) {}

PrinterWIFI* PrinterWIFI::Instance()
{
    g_instanceMade.store(true);
    return OnceSingleton<PrinterWIFI>::Instance();
}

PrinterWIFI::PrinterWIFI(WifiNetConfig config) : m_config(std::move(config))
{
    OpenSockets();
}

PrinterWIFI::~PrinterWIFI()
{
    CloseSockets();
    CloseSocket(m_hAccepted);
}

void PrinterWIFI::ResetForTests()
{
    {
        // This block ends before the object is fetched below: a constructor run by that fetch
        // would lock the same non-recursive mutex and deadlock.
        ProcessConfig& process = NewObjectConfig();
        const std::lock_guard lock(process.mutex);
        sockaddr_in destination{};
        destination.sin_family = AF_INET;
        destination.sin_port = htons(WIFI_PORT);
        destination.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        process.config = WifiNetConfig::Loopback(destination);
    }
    // Calling Instance() unconditionally could make an object just to close it, so it is called
    // only when one has been asked for before.
    PrinterWIFI* current = g_instanceMade.exchange(false) ? OnceSingleton<PrinterWIFI>::Instance() : nullptr;
    if (current != nullptr) {
        const Guard lock = current->Lock();
        current->CloseSockets();
        CloseSocket(current->m_hAccepted);
    }
    OnceSingleton<PrinterWIFI>::ResetForTests();
}

void PrinterWIFI::SetNetConfig(WifiNetConfig config)
{
    const Guard lock = Lock();
    m_config = std::move(config);
    // The recursive lock lets SelectNetDevice take it again. Sockets bound under the old
    // configuration must not outlive it, nor records whose port came from it.
    SelectNetDevice(m_nSelectedNet);
}

WifiNetConfig PrinterWIFI::NetConfig() const
{
    const Guard lock(m_mutex);
    return m_config;
}

// The answered list holds plain pointers into the table, so both are emptied together; otherwise
// m_pAnswered would point at freed records.
void PrinterWIFI::ReleaseTable()
{
    for (auto& record : m_pTable)
        record.reset();
    m_pAnswered.fill(nullptr);
    m_nCount = 0;
}

void PrinterWIFI::SelectNetDevice(std::int32_t nIndex)
{
    const Guard lock = Lock();
    m_nSelectedNet = nIndex;
    CloseSockets();
    ReleaseTable();
    // A zeroed address lacks the AF_INET family, which SendDatagram takes to mean that there is no
    // destination.
    m_addrBroadcast = sockaddr_in{};
    m_nRecvPort = 0;
    // This also wipes the byHostID and szPassword a connect caller wrote, so they have to be set
    // after the adapter is chosen.
    m_host = tagWifiHostInfo{};
}

void PrinterWIFI::Sleep(int nMilliseconds)
{
    PrintingEnvironment::Clock().Sleep(std::chrono::milliseconds(nMilliseconds));
}

bool PrinterWIFI::IsReadable(int hSocket)
{
    return hSocket >= 0 && PollFor(hSocket, POLLIN);
}

bool PrinterWIFI::IsWritable(int hSocket)
{
    return hSocket >= 0 && PollFor(hSocket, POLLOUT);
}

std::uint16_t PrinterWIFI::GetSocketPort(int hSocket)
{
    sockaddr_in address{};
    socklen_t nAddress = sizeof address;
    if (getsockname(hSocket, reinterpret_cast<sockaddr*>(&address), &nAddress) != 0)
        return 0;
    return address.sin_port;
}

int PrinterWIFI::GetHostNameText(std::string& text)
{
    // Read whole, however long: the host descriptor cuts a long name so that the printer still
    // gets one.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name) != 0)
        return -1;
    // When a name is cut, the system need not write a terminator, so one is put here before the
    // array is read as text.
    name[sizeof name - 1] = 0;
    text = name;
    return static_cast<int>(text.size());
}

// The count comes back even when nIndex matches nothing, and address is then left as it was.
int PrinterWIFI::GetHostIPv4(std::int32_t nIndex, in_addr* address) const
{
    const std::vector<in_addr> addresses = m_config.HostAddresses();
    if (address != nullptr && nIndex >= 0 && static_cast<std::size_t>(nIndex) < addresses.size())
        *address = addresses[static_cast<std::size_t>(nIndex)];
    return static_cast<int>(addresses.size());
}

int PrinterWIFI::FillHostInfo()
{
    const std::uint16_t nPort = GetSocketPort(m_sockListen);
    std::string name;
    if (nPort == 0 || GetHostNameText(name) < 0)
        return -1;
    in_addr address{};
    GetHostIPv4(m_nSelectedNet, &address);
    m_host.addrHost = sockaddr_in{};
    m_host.addrHost.sin_family = AF_INET;
    m_host.addrHost.sin_port = nPort;
    m_host.addrHost.sin_addr = address;
    m_host.SetHostName(name);
    return 0;
}

// No port is set, so bind lets the system pick a free one, which FillHostInfo reads back. A failed
// bind or listen closes the socket, and the result is then -1.
int PrinterWIFI::CreateListenSocket() const
{
    int hSocket = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = m_config.bindAddress;
    if (hSocket >= 0 && (bind(hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
                         listen(hSocket, kListenBacklog) != 0))
        CloseSocket(hSocket);
    return hSocket;
}

int PrinterWIFI::CreateReceiveSocket() const
{
    int hSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr = m_config.bindAddress;
    if (hSocket >= 0 && bind(hSocket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
        CloseSocket(hSocket);
    return hSocket;
}

// Left unbound, so the system gives it a port at the first send. Sending to a broadcast address is
// refused without SO_BROADCAST, so failing to set it counts as failing to make the socket.
int PrinterWIFI::CreateBroadcastSocket() const
{
    int hSocket = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    if (hSocket >= 0 && m_config.bBroadcast &&
        setsockopt(hSocket, SOL_SOCKET, SO_BROADCAST, &one, sizeof one) != 0)
        CloseSocket(hSocket);
    return hSocket;
}

// A socket that is already open is left as it is, so DiscoverPrinters can call this at every start
// without changing the ports that printers were told.
std::int32_t PrinterWIFI::OpenSockets()
{
    const Guard lock = Lock();
    if (m_sockListen < 0) {
        m_sockListen = CreateListenSocket();
        if (m_sockListen < 0 || FillHostInfo() != 0)
            return -1;
    }
    if (m_sockBroadcast < 0) {
        m_sockBroadcast = CreateBroadcastSocket();
        if (m_sockBroadcast < 0)
            return -1;
        // Without a host address at the chosen index there is no network to ask: the
        // destination stays empty and no request is sent.
        in_addr host{};
        // GetHostIPv4 returns the number of addresses, so index 1 passes with two of them (2 > 1)
        // and fails with one (1 > 1). A configured destination replaces the computed broadcast
        // address but needs a host address at that index too.
        if (m_nSelectedNet >= 0 && GetHostIPv4(m_nSelectedNet, &host) > m_nSelectedNet)
            m_addrBroadcast = m_config.destination ? *m_config.destination : BroadcastDestination(host);
    }
    if (m_sockRecv < 0) {
        m_sockRecv = CreateReceiveSocket();
        if (m_sockRecv < 0)
            return -2;
        m_nRecvPort = GetSocketPort(m_sockRecv);
        // The receive port is known only now and must be in m_host before a request is built, as
        // the printers answer to it.
        m_host.nUdpPort = m_nRecvPort;
    }
    return 0;
}

void PrinterWIFI::CloseSockets()
{
    const Guard lock = Lock();
    m_nConnectedSerial.store(0);
    // FillHostInfo writes the name again when the listener is next opened.
    std::memset(m_host.szHostName, 0, sizeof m_host.szHostName);
    CloseSocket(m_sockBroadcast);
    CloseSocket(m_sockRecv);
    CloseSocket(m_sockListen);
}

// Drops the datagram without report when there is no destination, the socket cannot take it now or
// the send fails. To the callers this looks like a printer that does not answer.
void PrinterWIFI::SendDatagram(int hSocket, const std::uint8_t* data, std::size_t n, const sockaddr_in& to)
{
    if (to.sin_family != AF_INET || !IsWritable(hSocket))
        return;
    sendto(hSocket, data, n, MSG_NOSIGNAL | MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// A datagram longer than kReadSize loses its tail, as UDP reads do. An empty one counts as read,
// and HandleDatagram then skips it.
bool PrinterWIFI::ReadDatagram(int hSocket)
{
    std::uint8_t buffer[kReadSize];
    sockaddr_in sender{};
    socklen_t nSender = sizeof sender;
    const ssize_t n = recvfrom(hSocket, buffer, sizeof buffer, MSG_DONTWAIT,
                               reinterpret_cast<sockaddr*>(&sender), &nSender);
    if (n < 0)
        return false;
    HandleDatagram(buffer, static_cast<std::size_t>(n), sender);
    return true;
}

void PrinterWIFI::ReceiveReplies()
{
    const Guard lock = Lock();
    // When the receive socket has nothing, the pass ends here and the sending socket is not looked
    // at.
    if (!IsReadable(m_sockRecv) || !ReadDatagram(m_sockRecv))
        return;
    // Later datagrams of a pass are taken from the sending socket; the printers answer to the
    // receive socket, so a pass normally takes in one datagram and the next pass the next.
    for (int nCount = 1; nCount < kDatagramsPerPass && IsReadable(m_sockBroadcast); ++nCount)
        if (!ReadDatagram(m_sockBroadcast))
            return;
}

// Records stay in the table between discoveries and only their answered flags are cleared, so a
// printer that falls silent leaves the list but keeps its slot. A round takes 100 + 5 × 10 = 150
// ms. Each pass reads at most one datagram from the receive socket, so a discovery takes in at
// most 4 × 5 = 20 there, repeats from the same printer included. The lock is held through all the
// pauses.
std::int32_t PrinterWIFI::DiscoverPrinters()
{
    const Guard lock = Lock();
    ClearAnsweredFlags();
    OpenSockets();
    for (int round = 0; round < kDiscoverRounds; ++round) {
        if (m_sockBroadcast >= 0) {
            const auto datagram = BuildDiscoverDatagram();
            SendDatagram(m_sockBroadcast, datagram.data(), datagram.size(), m_addrBroadcast);
        }
        Sleep(kDiscoverRoundPauseMs);
        for (int pass = 0; pass < kPassesPerRound; ++pass) {
            ReceiveReplies();
            Sleep(kPassPauseMs);
        }
    }
    RebuildAnsweredList();
    return m_nCount;
}

// Takes one connection off the listener's queue. Only the peer's address is compared, since its
// port need not be the one the printer uses for UDP. A connection from elsewhere is closed, and
// ConnectPrinter's next round can try the next one waiting.
bool PrinterWIFI::AcceptFrom(tagWifiPrinter& target)
{
    sockaddr_in peer{};
    socklen_t nPeer = sizeof peer;
    int hSocket =
        accept4(m_sockListen, reinterpret_cast<sockaddr*>(&peer), &nPeer, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (hSocket < 0)
        return false;
    if (peer.sin_family != AF_INET || peer.sin_addr.s_addr != target.announce.addrPrinter.sin_addr.s_addr) {
        CloseSocket(hSocket);
        return false;
    }
    const linger lingerOn{1, kLingerSeconds};
    setsockopt(hSocket, SOL_SOCKET, SO_LINGER, &lingerOn, sizeof lingerOn);
    // The old connection is about to be closed and its descriptor number may be given out again,
    // so no record may go on holding it.
    for (auto& record : m_pTable)
        if (record && m_hAccepted >= 0 && record->nSocket == m_hAccepted)
            record->nSocket = -1;
    CloseSocket(m_hAccepted);
    m_hAccepted = hSocket;
    target.nSocket = hSocket;
    m_nConnectedSerial.store(target.announce.nSerialNumber);
    return true;
}

// The serial is compared as text, so a printer with serial 42 is found by "42" but not by "042".
// The longest wait is 500 + 20 × 1000 ms, with the lock held throughout.
std::int32_t PrinterWIFI::ConnectPrinter(std::string_view strSerial)
{
    const Guard lock = Lock();
    m_nConnectedSerial.store(0);
    if (m_nCount < 1)
        return 0;
    tagWifiPrinter* target = nullptr;
    for (int i = 0; i < m_nCount && target == nullptr; ++i) {
        char text[16];
        const auto result = std::to_chars(text, text + sizeof text, m_pAnswered[i]->announce.nSerialNumber);
        if (std::string_view(text, static_cast<std::size_t>(result.ptr - text)) == strSerial)
            target = m_pAnswered[i];
    }
    if (target == nullptr)
        return 0;
    target->nSocket = -1;
    // A refusal stored by an earlier attempt would otherwise end this one in its first round.
    target->nState = 0;
    const auto datagram = BuildConnectDatagram();
    // Sent from the receive socket, so that the request's source port is the one where replies are
    // read.
    if (m_sockRecv >= 0)
        SendDatagram(m_sockRecv, datagram.data(), datagram.size(), target->announce.addrPrinter);
    Sleep(kConnectFirstPauseMs);
    for (int round = 0; round < kConnectRounds; ++round) {
        ReceiveReplies();
        Sleep(kConnectRoundPauseMs);
        // The listener is looked at before the state, so a connection that has arrived counts even
        // if a refusal came in the same round.
        if (IsReadable(m_sockListen) && AcceptFrom(*target))
            return 1;
        switch (target->nState) {
        case WIFI_STATE_PASSWORD_ERROR:
        case WIFI_STATE_OTHER_CLIENT:
        case WIFI_STATE_NO_CERTIFICATION:
        case WIFI_STATE_REFUSED:
            return target->nState;
        default:
            break;
        }
    }
    return 0;
}

sockaddr_in PrinterWIFI::BroadcastDestination(in_addr host)
{
    sockaddr_in destination{};
    destination.sin_family = AF_INET;
    destination.sin_port = htons(WIFI_PORT);
    // The first three octets stay as they are: a host whose last octet is 37 gets 255 there,
    // whatever the adapter's netmask.
    destination.sin_addr = host;
    // s_addr is in network byte order: its last byte in memory is the last octet.
    reinterpret_cast<std::uint8_t*>(&destination.sin_addr.s_addr)[3] = 0xFF;
    return destination;
}

std::array<std::uint8_t, PrinterWIFI::kDiscoverDatagramSize> PrinterWIFI::BuildDiscoverDatagram() const
{
    std::array<std::uint8_t, kDiscoverDatagramSize> datagram{};
    std::uint8_t host[tagWifiHostInfo::kSize];
    // Store writes the whole descriptor, which is longer than the discovery request, so it goes to
    // a buffer of its own and only its first kDiscoverSize bytes are sent.
    m_host.Store(host);
    const std::size_t offset = StoreHeader(WIFI_DISCOVER, tagWifiHostInfo::kDiscoverSize, datagram.data());
    std::memcpy(datagram.data() + offset, host, tagWifiHostInfo::kDiscoverSize);
    return datagram;
}

std::array<std::uint8_t, PrinterWIFI::kConnectDatagramSize> PrinterWIFI::BuildConnectDatagram() const
{
    std::array<std::uint8_t, kConnectDatagramSize> datagram{};
    const std::size_t offset = StoreHeader(WIFI_CONNECT, kConnectPayloadSize, datagram.data());
    FillConnectPayload(datagram.data() + offset);
    // The two bytes after the host descriptor are zero.
    std::memset(datagram.data() + offset + tagWifiHostInfo::kSize, 0,
                kConnectPayloadSize - tagWifiHostInfo::kSize);
    return datagram;
}

void PrinterWIFI::FillConnectPayload(std::uint8_t* payload) const
{
    m_host.Store(payload);
}

// Looks for the first pair of magic bytes, so anything before it is skipped. With n = 14 and the
// pair at offset 2, remaining is 12, and the 9-byte header leaves room for a payload of at most 3.
// Only that first pair is tried: if its frame does not fit, the datagram is dropped. Bytes after
// the frame are ignored.
void PrinterWIFI::HandleDatagram(const std::uint8_t* data, std::size_t n, const sockaddr_in& sender)
{
    if (n <= 2)
        return;
    std::size_t p = 0;
    while (p + 2 < n && !(data[p] == kMagic && data[p + 1] == kMagic))
        ++p;
    if (p + 2 >= n)
        return;
    const std::uint8_t* frame = data + p;
    const std::size_t remaining = n - p;
    if (remaining < kMinFrame)
        return;
    WifiFrameHeader header;
    header.Load(frame);
    // remaining is at least kMinFrame here, so the unsigned subtraction cannot wrap round.
    if (header.nLength > remaining - WifiFrameHeader::kSize)
        return;
    const std::uint8_t* payload = frame + WifiFrameHeader::kSize;
    if (header.nType == WIFI_ANNOUNCE)
        HandleAnnouncement(sender, payload, header.nLength);
    else if (header.nType == WIFI_STATE)
        HandleStateReply(sender, payload, header.nLength);
}

// A printer is known by its serial number and nKeyHigh together, the first eight bytes of the
// payload. A match updates that record; otherwise the first free slot takes a new one. When all
// 256 slots are taken, a new printer is dropped.
void PrinterWIFI::HandleAnnouncement(const sockaddr_in& sender, const std::uint8_t* payload,
                                     std::size_t length)
{
    if (length != tagPrinterAnnounce::kSize)
        return;
    const std::uint32_t nSerial = le::Get<std::uint32_t>(payload);
    const std::uint32_t nKeyHigh = le::Get<std::uint32_t>(payload + 4);
    for (auto& record : m_pTable) {
        if (record && record->announce.nSerialNumber == nSerial && record->announce.nKeyHigh == nKeyHigh) {
            record->announce.Load(payload);
            // Set after Load, from the datagram's sender, so a printer that has moved to another
            // address keeps its record.
            record->announce.addrPrinter.sin_port = sender.sin_port;
            record->announce.addrPrinter.sin_addr = sender.sin_addr;
            record->bAnswered = 1;
            return;
        }
    }
    for (auto& record : m_pTable) {
        if (!record) {
            record = std::make_unique<tagWifiPrinter>();
            record->announce.Load(payload);
            record->announce.addrPrinter.sin_family = AF_INET;
            // A new record starts with the configured port, and the sender's own port replaces it
            // at the next announcement. ConnectPrinter sends its request to this address.
            record->announce.addrPrinter.sin_port = htons(m_config.nRecordPort);
            record->announce.addrPrinter.sin_addr = sender.sin_addr;
            record->bAnswered = 1;
            return;
        }
    }
}

// The record is found by the sender's address alone, and the first match in table order gets the
// code. ConnectPrinter looks at it after each reading pass.
void PrinterWIFI::HandleStateReply(const sockaddr_in& sender, const std::uint8_t* payload, std::size_t length)
{
    // The state code is two bytes; a shorter payload carries none.
    if (length < sizeof(std::uint16_t))
        return;
    for (auto& record : m_pTable) {
        if (record && record->announce.addrPrinter.sin_addr.s_addr == sender.sin_addr.s_addr) {
            record->nState = le::Get<std::uint16_t>(payload);
            return;
        }
    }
}

int PrinterWIFI::NextTableEntry(int nFrom) const
{
    for (int slot = nFrom < 0 ? 0 : nFrom; slot < kTableSize; ++slot)
        if (m_pTable[slot])
            return slot;
    return -1;
}

void PrinterWIFI::ClearAnsweredFlags()
{
    for (auto& record : m_pTable)
        if (record)
            record->bAnswered = 0;
}

// Once 20 printers are listed, later ones that answered stay in the table but cannot be chosen by
// ConnectPrinter. The entries point into m_pTable and own nothing.
void PrinterWIFI::RebuildAnsweredList()
{
    m_nCount = 0;
    m_pAnswered.fill(nullptr);
    for (int slot = NextTableEntry(0); slot >= 0 && m_nCount < kAnsweredSize; slot = NextTableEntry(slot + 1))
        if (m_pTable[slot]->bAnswered)
            m_pAnswered[m_nCount++] = m_pTable[slot].get();
}
