#pragma once

#include <filesystem>
#include <functional>
#include <thread>

// One running program per user. The first instance holds an exclusive flock on "Kestrune.lock"
// for its whole life and listens on the UNIX socket "Kestrune.socket" beside it; a later
// instance finds the lock taken, sends "raise" over the socket and ends. The first instance
// answers "raise" (from a process of the same user; any other message is ignored) by bringing
// its main window to the front. A lock file that cannot be made (folder missing and not
// creatable, no write permission) is logged and the program runs as a first instance.
class SingleInstance {
public:
    // What the first instance does on "raise"; called on the listener's thread.
    using RaiseHandler = std::function<void()>;

    static constexpr const char* kLockFileName = "Kestrune.lock";
    static constexpr const char* kSocketName = "Kestrune.socket";
    static constexpr const char* kRaiseMessage = "raise";

    // $XDG_RUNTIME_DIR when it is set and absolute, else "Kestrune" in the application-data
    // folder; empty when neither exists.
    static std::filesystem::path DefaultFolder();
    // Posts the raise request (shown maximised, put above the others and at once not above) to
    // the main window's message entry.
    static void PostRaise();

    explicit SingleInstance(std::filesystem::path folder = DefaultFolder(), RaiseHandler onRaise = PostRaise);
    // Stops listening, removes the socket and releases the lock.
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;

    // True when this process is to run: it now holds the lock (or none could be made). False
    // when another instance holds it: "raise" has then been sent to it, and this process should
    // end with 0. Call once.
    bool CheckSingleInstance();

    // True while this process holds the lock.
    bool HoldsLock() const { return m_lockFd >= 0; }
    // True while the socket listens.
    bool Listening() const { return m_listenFd >= 0; }

private:
    void Listen();
    void ServeLoop();
    void ServeConnection(int fd);
    static void SendRaise(const std::filesystem::path& socketPath);

    std::filesystem::path m_folder;
    RaiseHandler m_onRaise;
    int m_lockFd = -1;
    int m_listenFd = -1;
    int m_wakePipe[2] = {-1, -1};
    std::thread m_listener;
};
