#include "CModelFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>

namespace {

// Writers put out records of 3 to 50 bytes; a large stream buffer keeps that off the system calls.
constexpr std::size_t WRITE_BUFFER_SIZE = 1 << 20;
// Names tried for the temporary file before Create gives up (another process may hold a name).
constexpr int TEMPORARY_NAME_TRIES = 100;

// Creates a new file beside szTarget and names it in strTemporary; -1 when that fails. The name
// is short whatever the target's, so it fits wherever the target's fits. It is created with
// open(), so the process umask applies to it as to any new file; an existing target's
// permissions are taken over, so that replacing a file does not change who may read it.
int CreateTemporaryBeside(const char* szTarget, std::string& strTemporary)
{
    static std::atomic<unsigned> s_nSerial{0};
    std::filesystem::path folder = std::filesystem::path(szTarget).parent_path();
    if (folder.empty())
        folder = ".";
    for (int nTry = 0; nTry < TEMPORARY_NAME_TRIES; ++nTry) {
        const std::string name =
            ".kestrune-save-" + std::to_string(getpid()) + "-" + std::to_string(s_nSerial++);
        strTemporary = (folder / name).string();
        const int fd = open(strTemporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST)
            continue;
        if (fd < 0)
            return -1;
        struct stat st;
        if (stat(szTarget, &st) == 0 && S_ISREG(st.st_mode))
            fchmod(fd, st.st_mode & 07777);
        return fd;
    }
    return -1;
}

} // namespace

CModelFile::~CModelFile()
{
    if (m_strTemporary.empty())
        Close();
    else
        Discard();
}

bool CModelFile::OpenRead(const char* szPath)
{
    Close();
    if (szPath == nullptr || *szPath == '\0')
        return false;
    std::FILE* fp = std::fopen(szPath, "rb");
    if (fp == nullptr)
        return false;
    struct stat st;
    if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(fp);
        return false;
    }
    m_fp = fp;
    m_nLength = st.st_size;
    return true;
}

bool CModelFile::Create(const char* szPath)
{
    Close();
    if (szPath == nullptr || *szPath == '\0')
        return false;
    std::string strTemporary;
    const int fd = CreateTemporaryBeside(szPath, strTemporary);
    if (fd < 0)
        return false;
    m_fp = fdopen(fd, "wb");
    if (m_fp == nullptr) {
        close(fd);
        std::remove(strTemporary.c_str());
        return false;
    }
    m_strTarget = szPath;
    m_strTemporary = strTemporary;
    m_pBuffer = static_cast<char*>(std::malloc(WRITE_BUFFER_SIZE));
    if (m_pBuffer != nullptr)
        std::setvbuf(m_fp, m_pBuffer, _IOFBF, WRITE_BUFFER_SIZE);
    return true;
}

bool CModelFile::ReadExact(void* p, std::size_t n)
{
    return m_fp != nullptr && std::fread(p, 1, n, m_fp) == n;
}

std::size_t CModelFile::ReadFromStart(void* p, std::size_t n)
{
    if (!Seek(0))
        return 0;
    return std::fread(p, 1, n, m_fp);
}

bool CModelFile::Seek(std::int64_t nOffset)
{
    return m_fp != nullptr && fseeko(m_fp, static_cast<off_t>(nOffset), SEEK_SET) == 0;
}

bool CModelFile::Close()
{
    bool bOk = true;
    if (m_fp != nullptr) {
        bOk = std::ferror(m_fp) == 0;
        // A replacing file reaches the disk before its rename does, so that a crash between the
        // two leaves the old file or the whole new one, never an empty one.
        if (!m_strTemporary.empty())
            bOk = bOk && std::fflush(m_fp) == 0 && fsync(fileno(m_fp)) == 0;
        bOk = std::fclose(m_fp) == 0 && bOk;
        m_fp = nullptr;
    }
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    m_nLength = 0;
    if (!m_strTemporary.empty()) {
        bOk = bOk && std::rename(m_strTemporary.c_str(), m_strTarget.c_str()) == 0;
        if (!bOk)
            std::remove(m_strTemporary.c_str());
        m_strTemporary.clear();
        m_strTarget.clear();
    }
    return bOk;
}

void CModelFile::Discard()
{
    if (m_fp != nullptr)
        std::fclose(m_fp);
    m_fp = nullptr;
    if (!m_strTemporary.empty())
        std::remove(m_strTemporary.c_str());
    m_strTemporary.clear();
    m_strTarget.clear();
    Close();
}
