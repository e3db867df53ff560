/*
 * Appends text to UTF-8 files and reads such files back as lines, with CR LF on disk and LF in
 * memory. Both directions hold a LockedFile for the whole operation, exclusive for writing and
 * shared for reading, so programs that use the same advisory lock do not see half an append.
 */
#include "base/TextFile.h"

#include "base/FileUtils.h"
#include "base/TextUtils.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string_view>

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
// The read buffer holds 65,535 characters, its terminator included.
constexpr std::size_t kMaxPiece = 65534;

// An open descriptor holding a lock, both given up on destruction.
class LockedFile {
public:
    // Waits until the lock is granted. On failure Fd() is -1, which callers must check before use.
    LockedFile(const std::wstring& path, int flags, int lock)
    {
        m_fd = ::open(WidePath(path).c_str(), flags | O_CLOEXEC, 0644);
        if (m_fd < 0)
            return;
        while (::flock(m_fd, lock) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~LockedFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    // A copy would close the same descriptor a second time.
    LockedFile(const LockedFile&) = delete;
    LockedFile& operator=(const LockedFile&) = delete;

    int Fd() const { return m_fd; }

private:
    int m_fd = -1;
};

bool WriteAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        // A write may take only part of the data; the remainder is offered again.
        const ssize_t written = ::write(fd, data.data(), data.size());
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

} // namespace

bool WriteTextFile(bool addLineFeed, const std::wstring& path, const std::wstring& text)
{
    if (path.empty())
        return false;
    const LockedFile file(path, O_WRONLY | O_CREAT | O_APPEND, LOCK_EX);
    if (file.Fd() < 0)
        return false;
    struct stat info {};
    if (::fstat(file.Fd(), &info) != 0)
        return false;

    std::string bytes;
    // The size was read under the exclusive lock, so two first writers cannot both add the mark.
    if (info.st_size == 0)
        bytes = kByteOrderMark;
    const std::string utf8 = ToUtf8(addLineFeed ? text + L"\n" : text);
    bytes.reserve(bytes.size() + utf8.size() + utf8.size() / 16);
    // Callers pass bare LF: a CR goes before each one without a look at what precedes it.
    for (const char c : utf8) {
        if (c == '\n')
            bytes += '\r';
        bytes += c;
    }
    return WriteAll(file.Fd(), bytes);
}

bool ReadTextLines(std::vector<std::wstring>& lines, const std::wstring& path)
{
    lines.clear();
    if (path.empty())
        return false;
    const LockedFile file(path, O_RDONLY, LOCK_SH);
    if (file.Fd() < 0)
        return false;

    // Decoding waits for the whole file, since a buffer border may cut a character in two.
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(file.Fd(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            return false;
        if (got == 0)
            break;
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    std::string_view view(bytes);
    if (view.starts_with(kByteOrderMark))
        view.remove_prefix(kByteOrderMark.size());

    std::wstring text = FromUtf8(view);
    // Compacts in place, as out never overtakes in. A CR without a following LF is kept.
    std::wstring::size_type out = 0;
    for (std::wstring::size_type in = 0; in < text.size(); ++in) {
        if (text[in] == L'\r' && in + 1 < text.size() && text[in + 1] == L'\n')
            continue;
        text[out++] = text[in];
    }
    text.resize(out);

    // Lines keep their LF, and a last line without one counts too. Longer ones are cut: 70,000
    // characters and an LF give pieces of 65,534 and 4,467.
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = text.find(L'\n', start);
        const std::size_t lineEnd = feed == std::wstring::npos ? text.size() : feed + 1;
        const std::size_t length = std::min(lineEnd - start, kMaxPiece);
        lines.push_back(text.substr(start, length));
        start += length;
    }
    return true;
}
