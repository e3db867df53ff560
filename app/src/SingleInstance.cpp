#include "app/SingleInstance.h"

#include "base/FileUtils.h"
#include "base/Log.h"
#include "base/MainWindowMessages.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// A sender that connects and then says nothing must not hold the listener up for long.
constexpr int kReceiveTimeoutMs = 1000;
// Longer messages are not "raise" anyway.
constexpr std::size_t kMaxMessage = 16;

bool SocketAddress(const fs::path& path, sockaddr_un& address)
{
    std::memset(&address, 0, sizeof(address));
    address.sun_family = AF_UNIX;
    const std::string text = path.string();
    if (text.size() >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return true;
}

void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

fs::path SingleInstance::DefaultFolder()
{
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/')
        return runtime;
    std::wstring appData;
    if (!GetAppDataPath(appData))
        return {};
    return WidePath(appData) / "Kestrune";
}

void SingleInstance::PostRaise()
{
    PostMainWindowMessage(MainWindowMessage::Raise);
}

SingleInstance::SingleInstance(fs::path folder, RaiseHandler onRaise)
    : m_folder(std::move(folder)), m_onRaise(std::move(onRaise))
{
}

SingleInstance::~SingleInstance()
{
    if (m_listener.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wakePipe[1], &stop, 1);
        m_listener.join();
    }
    if (m_listenFd >= 0) {
        CloseFd(m_listenFd);
        std::error_code error;
        fs::remove(m_folder / kSocketName, error);
    }
    CloseFd(m_wakePipe[0]);
    CloseFd(m_wakePipe[1]);
    CloseFd(m_lockFd);
}

bool SingleInstance::CheckSingleInstance()
{
    std::error_code error;
    if (!m_folder.empty())
        fs::create_directories(m_folder, error);
    const fs::path lockPath = m_folder / kLockFileName;
    const int fd = m_folder.empty() ? -1 : ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        WriteLog(L"single instance: no lock file, running unchecked ", PathText(lockPath));
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int lockError = errno;
        ::close(fd);
        if (lockError == EWOULDBLOCK) {
            SendRaise(m_folder / kSocketName);
            return false;
        }
        WriteLog(L"single instance: lock refused, running unchecked ", PathText(lockPath));
        return true;
    }
    m_lockFd = fd;
    Listen();
    return true;
}

void SingleInstance::Listen()
{
    const fs::path socketPath = m_folder / kSocketName;
    sockaddr_un address;
    if (!SocketAddress(socketPath, address)) {
        WriteLog(L"single instance: socket path too long ", PathText(socketPath));
        return;
    }
    // Whatever lies there was left by an instance that has ended: we hold the lock.
    ::unlink(socketPath.c_str());
    m_listenFd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0 ||
        ::bind(m_listenFd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(m_listenFd, 4) != 0 ||
        ::pipe2(m_wakePipe, O_CLOEXEC) != 0) {
        WriteLog(L"single instance: cannot listen on ", PathText(socketPath));
        CloseFd(m_listenFd);
        ::unlink(socketPath.c_str());
        return;
    }
    m_listener = std::thread(&SingleInstance::ServeLoop, this);
}

void SingleInstance::ServeLoop()
{
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakePipe[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        if (fds[1].revents != 0)
            return;
        if ((fds[0].revents & POLLIN) == 0)
            continue;
        const int fd = ::accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) {
            ServeConnection(fd);
            ::close(fd);
        }
    }
}

void SingleInstance::ServeConnection(int fd)
{
    ucred peer{};
    socklen_t peerSize = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::getuid())
        return;
    const timeval timeout{kReceiveTimeoutMs / 1000, (kReceiveTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    std::string message;
    char buffer[kMaxMessage + 1];
    while (message.size() <= kMaxMessage) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        message.append(buffer, static_cast<std::size_t>(got));
    }
    if (message == kRaiseMessage && m_onRaise)
        m_onRaise();
}

void SingleInstance::SendRaise(const fs::path& socketPath)
{
    sockaddr_un address;
    if (!SocketAddress(socketPath, address))
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        const std::size_t size = std::strlen(kRaiseMessage);
        if (::send(fd, kRaiseMessage, size, MSG_NOSIGNAL) == static_cast<ssize_t>(size))
            ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
}
