/*
 * Lets one instance run per folder: the first takes an exclusive lock on a file there and keeps it
 * until it ends. That instance listens on a Unix socket in the same folder from its own thread and
 * passes what arrives to its two handlers. A later instance finds the lock taken, sends its files
 * through the socket and is told not to run. The lock alone decides who is first, so an instance
 * that cannot listen still runs. The handlers are called on the listener thread; PostRaise and
 * PostOpenFiles hand the work to the main window.
 */
#include "app/SingleInstance.h"

#include "app/MainWindow.h"
#include "base/FileUtils.h"
#include "base/IUIDispatch.h"
#include "base/Log.h"
#include "base/MainWindowMessages.h"
#include "base/TextUtils.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// False when the path and its final NUL do not fit sun_path. On Linux that array has 108 bytes, so
// 107 is the longest path accepted.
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

// Resetting to -1 makes a second call on the same descriptor harmless.
void CloseFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

} // namespace

fs::path SingleInstance::DefaultFolder()
{
    // An unset, empty or relative value falls through to the application data folder. An empty
    // result makes CheckSingleInstance run without a lock.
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

void SingleInstance::PostOpenFiles(std::vector<std::string> paths)
{
    // The lambda owns the paths, because it may run after this call has returned.
    utils::win::MakeUIDispatch([paths = std::move(paths)] { OpenDroppedPaths(paths); })->Post(MainWindowHandle());
}

SingleInstance::SingleInstance(fs::path folder, RaiseHandler onRaise, OpenHandler onOpen)
    : m_folder(std::move(folder)), m_onRaise(std::move(onRaise)), m_onOpen(std::move(onOpen))
{
}

SingleInstance::~SingleInstance()
{
    // The byte wakes poll in ServeLoop. The join must come before the descriptors are closed, as
    // the thread still uses them.
    if (m_listener.joinable()) {
        const char stop = 0;
        [[maybe_unused]] const ssize_t written = ::write(m_wakePipe[1], &stop, 1);
        m_listener.join();
    }
    // The socket file goes while the lock is still held; with the lock released first, this could
    // delete the socket of a newly started instance.
    if (m_listenFd >= 0) {
        CloseFd(m_listenFd);
        std::error_code error;
        fs::remove(m_folder / kSocketName, error);
    }
    CloseFd(m_wakePipe[0]);
    CloseFd(m_wakePipe[1]);
    CloseFd(m_lockFd);
}

// False only when another process holds the lock. Any other failure returns true, so a folder that
// cannot be used does not keep the program from starting.
bool SingleInstance::CheckSingleInstance(const std::vector<fs::path>& files)
{
    std::error_code error;
    if (!m_folder.empty())
        fs::create_directories(m_folder, error);
    const fs::path lockPath = m_folder / kLockFileName;
    // O_CLOEXEC matters for the lock too: a child that inherited the descriptor would keep the
    // lock alive after this process ended.
    const int fd = m_folder.empty() ? -1 : ::open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        WriteLog(L"single instance: no lock file, running unchecked ", PathText(lockPath));
        return true;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved at once, since close may change errno.
        const int lockError = errno;
        ::close(fd);
        if (lockError == EWOULDBLOCK) {
            SendRaise(m_folder / kSocketName, RaiseMessage(files));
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
    // The first step that fails ends the chain. The mode is narrowed before listen, because no
    // connection can succeed earlier.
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
    // Started last, since ServeLoop reads both descriptors without a lock.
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
        // Tested before the socket, so a waiting connection does not delay the destructor.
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
    // The kernel supplies the peer's user id; other users' connections are dropped unread.
    ucred peer{};
    socklen_t peerSize = sizeof(peer);
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &peerSize) != 0 || peer.uid != ::getuid())
        return;
    // Splits milliseconds into seconds and microseconds: 1500 would give 1 and 500000. Without a
    // time-out a silent peer would block this thread, and with it the destructor's join.
    const timeval timeout{kReceiveTimeoutMs / 1000, (kReceiveTimeoutMs % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    std::string message;
    char buffer[4096];
    // The sender's shutdown ends the loop. One read may overshoot the limit, which is why the size
    // is tested again below.
    while (message.size() <= kMaxMessage) {
        const ssize_t got = ::recv(fd, buffer, sizeof(buffer), 0);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        message.append(buffer, static_cast<std::size_t>(got));
    }
    if (message.size() > kMaxMessage) {
        WriteLog(L"single instance: message refused, longer than ", std::to_wstring(kMaxMessage), L" bytes");
        return;
    }
    const std::string raise(kRaiseMessage);
    // Accepts the bare word or the word followed by NUL, not a longer word that merely begins with
    // it.
    if (message != raise && message.rfind(raise + '\0', 0) != 0)
        return;
    if (m_onRaise)
        m_onRaise();
    std::vector<std::string> paths;
    // start stands on the NUL before the next path. With a word of n bytes and then \0/a\0/b, the
    // first pass takes /a from n + 1 and moves start to n + 3, the NUL before /b.
    for (std::size_t start = raise.size(); start < message.size();) {
        const std::size_t from = start + 1;
        const std::size_t end = std::min(message.find('\0', from), message.size());
        const std::string path = message.substr(from, end - from);
        start = end;
        // Refused paths do not count towards kMaxFiles, and the rest of the message is still read.
        if (path.empty() || path[0] != '/' || path.size() > kMaxPath || paths.size() == kMaxFiles) {
            WriteLog(L"single instance: path refused (empty, relative, too long or too many): ",
                     FromUtf8(path.substr(0, 256)));
            continue;
        }
        WriteLog(L"single instance: open ", FromUtf8(path));
        paths.push_back(path);
    }
    if (!paths.empty() && m_onOpen)
        m_onOpen(std::move(paths));
}

std::string SingleInstance::RaiseMessage(const std::vector<fs::path>& files)
{
    std::string message = kRaiseMessage;
    std::size_t passed = 0;
    for (const fs::path& file : files) {
        std::error_code error;
        // Made absolute here because the running program may have another working directory, and
        // ServeConnection refuses relative paths.
        const std::string path = fs::absolute(file, error).lexically_normal().string();
        if (error || path.size() > kMaxPath || passed == kMaxFiles) {
            std::fprintf(stderr, "Kestrune: not passed to the running program (%s): %s\n",
                         passed == kMaxFiles ? "too many files" : "path too long", file.c_str());
            continue;
        }
        message += '\0';
        message += path;
        ++passed;
    }
    return message;
}

// Best effort without a result: the caller gives way to the running instance either way.
void SingleInstance::SendRaise(const fs::path& socketPath, const std::string& message)
{
    sockaddr_un address;
    if (!SocketAddress(socketPath, address))
        return;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0) {
        std::size_t sent = 0;
        while (sent < message.size()) {
            // MSG_NOSIGNAL turns a closed peer into an error; otherwise SIGPIPE could end the
            // process.
            const ssize_t wrote = ::send(fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
            if (wrote < 0 && errno == EINTR)
                continue;
            if (wrote <= 0)
                break;
            sent += static_cast<std::size_t>(wrote);
        }
        if (sent == message.size())
            ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
}
