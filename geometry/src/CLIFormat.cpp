#include "CLIFormat.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace cli {

namespace {

// glibc forgets a cookie stream's buffer at every seek and fills it again, so the stream gets a
// small one and the file is read in blocks of its own, kept across seeks.
constexpr std::size_t STREAM_BUFFER_SIZE = 256;
constexpr std::size_t BLOCK_SIZE = 1 << 16;

// A file opened by OpenRead, the cookie of its stream: the descriptor, the position the next
// read starts at, the file's status at the opening and the block of the file last read. The
// stream's buffer lives here too; glibc no longer touches it once it has closed the cookie.
struct ReadFile {
    int fd = -1;
    off64_t nPos = 0;
    struct stat st = {};
    std::FILE* fp = nullptr;
    off64_t nBlockStart = 0;
    off64_t nBlockBytes = 0;
    std::array<char, BLOCK_SIZE> block;
    std::array<char, STREAM_BUFFER_SIZE> streamBuffer;
};

// The open ReadFiles by their streams: fileno() has no descriptor for such a stream, so this is
// where FileStatus finds its file. A model may be opened in one thread and read in another.
struct OpenReadFiles {
    std::mutex mutex;
    std::unordered_map<const std::FILE*, const ReadFile*> files;
};

OpenReadFiles& OpenFiles()
{
    static OpenReadFiles openFiles;
    return openFiles;
}

// Copies from the block what it holds at the position, loading the block around the position
// first when it holds none; 0 at the end of the file, -1 when the file cannot be read.
ssize_t ReadAt(void* pCookie, char* pBuffer, std::size_t nSize)
{
    auto* pFile = static_cast<ReadFile*>(pCookie);
    std::size_t nDone = 0;
    while (nDone < nSize) {
        off64_t nInBlock = pFile->nPos - pFile->nBlockStart;
        if (nInBlock < 0 || nInBlock >= pFile->nBlockBytes) {
            const off64_t nStart = pFile->nPos - pFile->nPos % static_cast<off64_t>(BLOCK_SIZE);
            const ssize_t nRead = pread(pFile->fd, pFile->block.data(), BLOCK_SIZE, nStart);
            if (nRead < 0)
                return nDone > 0 ? static_cast<ssize_t>(nDone) : -1;
            pFile->nBlockStart = nStart;
            pFile->nBlockBytes = nRead;
            nInBlock = pFile->nPos - nStart;
            if (nInBlock >= nRead)
                break;
        }
        const std::size_t nCopy =
            std::min(nSize - nDone, static_cast<std::size_t>(pFile->nBlockBytes - nInBlock));
        std::memcpy(pBuffer + nDone, pFile->block.data() + nInBlock, nCopy);
        nDone += nCopy;
        pFile->nPos += static_cast<off64_t>(nCopy);
    }
    return static_cast<ssize_t>(nDone);
}

// Only sets the position: a position beyond the end reads as the end of the file.
int SeekTo(void* pCookie, off64_t* pOffset, int nWhence)
{
    auto* pFile = static_cast<ReadFile*>(pCookie);
    off64_t nBase = 0;
    switch (nWhence) {
    case SEEK_SET:
        break;
    case SEEK_CUR:
        nBase = pFile->nPos;
        break;
    case SEEK_END:
        nBase = pFile->st.st_size;
        break;
    default:
        errno = EINVAL;
        return -1;
    }
    // nBase is never negative, so neither bound overflows.
    if (*pOffset < -nBase || *pOffset > std::numeric_limits<off64_t>::max() - nBase) {
        errno = EINVAL;
        return -1;
    }
    pFile->nPos = nBase + *pOffset;
    *pOffset = pFile->nPos;
    return 0;
}

// Called by fclose, before the stream is freed: no other stream can have its address yet.
int CloseFile(void* pCookie)
{
    auto* pFile = static_cast<ReadFile*>(pCookie);
    {
        OpenReadFiles& registry = OpenFiles();
        const std::lock_guard lock(registry.mutex);
        registry.files.erase(pFile->fp);
    }
    const int nResult = close(pFile->fd);
    delete pFile;
    return nResult;
}

} // namespace

std::minstd_rand& CocGenerator()
{
    thread_local std::minstd_rand generator;
    return generator;
}

unsigned CocDraw()
{
    return static_cast<unsigned>(CocGenerator()() % COC_RANGE);
}

std::FILE* OpenRead(const char* szPath)
{
    auto* pFile = new ReadFile;
    pFile->fd = open(szPath, O_RDONLY | O_CLOEXEC);
    if (pFile->fd < 0 || fstat(pFile->fd, &pFile->st) != 0 || !S_ISREG(pFile->st.st_mode)) {
        if (pFile->fd >= 0)
            close(pFile->fd);
        delete pFile;
        return nullptr;
    }
    pFile->fp = fopencookie(pFile, "rb", {ReadAt, nullptr, SeekTo, CloseFile});
    if (pFile->fp == nullptr) {
        close(pFile->fd);
        delete pFile;
        return nullptr;
    }
    std::setvbuf(pFile->fp, pFile->streamBuffer.data(), _IOFBF, pFile->streamBuffer.size());
    OpenReadFiles& registry = OpenFiles();
    const std::lock_guard lock(registry.mutex);
    registry.files.emplace(pFile->fp, pFile);
    return pFile->fp;
}

bool FileStatus(std::FILE* fp, struct stat& st)
{
    {
        OpenReadFiles& registry = OpenFiles();
        const std::lock_guard lock(registry.mutex);
        if (const auto it = registry.files.find(fp); it != registry.files.end()) {
            st = it->second->st;
            return true;
        }
    }
    return fstat(fileno(fp), &st) == 0;
}

std::int64_t Tell(std::FILE* fp)
{
    return static_cast<std::int64_t>(ftello(fp));
}

bool Seek(std::FILE* fp, std::int64_t nOffset)
{
    return nOffset >= 0 && fseeko(fp, static_cast<off_t>(nOffset), SEEK_SET) == 0;
}

std::int64_t FileLength(std::FILE* fp)
{
    struct stat st;
    if (!FileStatus(fp, st))
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

std::int64_t Remaining(std::FILE* fp)
{
    const std::int64_t nLength = FileLength(fp);
    const std::int64_t nPos = Tell(fp);
    if (nLength < 0 || nPos < 0 || nPos > nLength)
        return 0;
    return nLength - nPos;
}

bool ReadLine(std::FILE* fp, std::string& line, std::size_t nKeep)
{
    line.clear();
    int c = getc_unlocked(fp);
    if (c == EOF)
        return false;
    for (; c != EOF && c != '\n'; c = getc_unlocked(fp))
        if (line.size() < nKeep)
            line.push_back(static_cast<char>(c));
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return true;
}

std::string KeySpan(std::string_view line)
{
    std::string key(line.substr(0, KEY_SPAN));
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

namespace {

bool IsSeparator(char c)
{
    return c == ' ' || c == ',' || c == '\t' || c == '\r' || c == '\v' || c == '\f';
}

} // namespace

bool NextValue(std::string_view& text, std::string_view& value)
{
    std::size_t nBegin = 0;
    while (nBegin < text.size() && IsSeparator(text[nBegin]))
        ++nBegin;
    if (nBegin == text.size()) {
        text = {};
        return false;
    }
    std::size_t nEnd = nBegin;
    while (nEnd < text.size() && !IsSeparator(text[nEnd]))
        ++nEnd;
    value = text.substr(nBegin, nEnd - nBegin);
    text.remove_prefix(nEnd);
    return true;
}

bool ParseReal(std::string_view value, double& result)
{
    if (value.size() > 1 && value[0] == '+' && value[1] != '-' && value[1] != '+')
        value.remove_prefix(1);
    const char* pLast = value.data() + value.size();
    double d = 0.0;
    const std::from_chars_result r = std::from_chars(value.data(), pLast, d);
    if (r.ec != std::errc() || r.ptr != pLast || !std::isfinite(d))
        return false;
    result = d;
    return true;
}

bool ParseInt(std::string_view value, int& result)
{
    if (value.size() > 1 && value[0] == '+' && value[1] != '-' && value[1] != '+')
        value.remove_prefix(1);
    const char* pLast = value.data() + value.size();
    int n = 0;
    const std::from_chars_result r = std::from_chars(value.data(), pLast, n);
    if (r.ec != std::errc() || r.ptr != pLast)
        return false;
    result = n;
    return true;
}

bool AfterSlash(std::string_view line, std::string_view& rest)
{
    const std::size_t nSlash = line.find('/');
    if (nSlash == std::string_view::npos)
        return false;
    rest = line.substr(nSlash + 1);
    return true;
}

void AppendFixed(std::string& out, double value, int nDecimals)
{
    // Room for the largest double in fixed notation.
    std::array<char, 400> buffer;
    const std::to_chars_result r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                                 std::chars_format::fixed, nDecimals);
    out.append(buffer.data(), r.ptr);
}

void AppendInt(std::string& out, long long value)
{
    std::array<char, 24> buffer;
    const std::to_chars_result r = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    out.append(buffer.data(), r.ptr);
}

bool Write(std::FILE* fp, const std::string& bytes)
{
    return std::fwrite(bytes.data(), 1, bytes.size(), fp) == bytes.size();
}

} // namespace cli
