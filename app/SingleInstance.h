#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

// One running program per user. The first instance holds an exclusive flock on "Kestrune.lock"
// for its whole life and listens on the UNIX socket "Kestrune.socket" beside it; a later
// instance finds the lock taken, sends "raise" over the socket, followed by the absolute paths of
// the model files it was started with (each after a NUL byte), and ends. The first instance
// answers a message only from a process of the same user (peer credentials; the socket is 0600
// as well): "raise" brings its main window to the front, and the paths are opened as dropped
// files are (a path names a file to open, never a command). A message of another form, or longer
// than kMaxMessage, is ignored; a path that is empty, relative or longer than kMaxPath is logged
// and skipped. A lock file that cannot be made (folder missing and not creatable, no write
// permission) is logged and the program runs as a first instance.
class SingleInstance {
public:
    // What the first instance does on "raise"; called on the listener's thread.
    using RaiseHandler = std::function<void()>;
    // What it does with the files a later start named (UTF-8 absolute paths); called on the
    // listener's thread after the raise, only when there are any.
    using OpenHandler = std::function<void(std::vector<std::string> paths)>;

    static constexpr const char* kLockFileName = "Kestrune.lock";
    static constexpr const char* kSocketName = "Kestrune.socket";
    static constexpr const char* kRaiseMessage = "raise";
    // The longest path passed on (PATH_MAX with its terminating zero), and the most files of one
    // start.
    static constexpr std::size_t kMaxPath = 4095;
    static constexpr std::size_t kMaxFiles = 16;
    static constexpr std::size_t kMaxMessage = 5 + kMaxFiles * (1 + kMaxPath);
    // How long the listener waits for the next bytes of a message: a sender that connects and
    // then says nothing must not hold it up for long. What has come by then is all it reads.
    static constexpr int kReceiveTimeoutMs = 1000;

    // $XDG_RUNTIME_DIR when it is set and absolute, else "Kestrune" in the application-data
    // folder; empty when neither exists.
    static std::filesystem::path DefaultFolder();
    // Posts the raise request (shown maximised, put above the others and at once not above) to
    // the main window's message entry.
    static void PostRaise();
    // Opens the files on the main window's thread as dropped files are opened.
    static void PostOpenFiles(std::vector<std::string> paths);

    explicit SingleInstance(std::filesystem::path folder = DefaultFolder(), RaiseHandler onRaise = PostRaise,
                            OpenHandler onOpen = PostOpenFiles);
    // Stops listening, removes the socket and releases the lock.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is to run: it now holds the lock (or none could be made). False
    // when another instance holds it: "raise" and the files (made absolute against the current
    // folder) have then been sent to it, and this process should end with 0. A file that cannot
    // be passed on (path too long, more than kMaxFiles) is named on standard error. Call once.
    bool CheckSingleInstance(const std::vector<std::filesystem::path>& files = {});

    // True while this process holds the lock.
    bool HoldsLock() const { return m_lockFd >= 0; }
    // True while the socket listens.
    bool Listening() const { return m_listenFd >= 0; }

private:
    void Listen();
    void ServeLoop();
    void ServeConnection(int fd);
    static void SendRaise(const std::filesystem::path& socketPath, const std::string& message);
    // The message of a later start: "raise" and the files that can be passed on.
    static std::string RaiseMessage(const std::vector<std::filesystem::path>& files);

    std::filesystem::path m_folder;
    RaiseHandler m_onRaise;
    OpenHandler m_onOpen;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_listener;
};
