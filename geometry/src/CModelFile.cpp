#include "CModelFile.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

// Writers put out records of 3 to 50 bytes; a large stream buffer keeps that off the system calls.
constexpr std::size_t WRITE_BUFFER_SIZE = 1 << 20;

} // namespace

CModelFile::~CModelFile()
{
    Close();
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
    m_fp = std::fopen(szPath, "wb");
    if (m_fp == nullptr)
        return false;
    m_strCreated = szPath;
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
        bOk = std::fclose(m_fp) == 0 && bOk;
        m_fp = nullptr;
    }
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
    m_nLength = 0;
    return bOk;
}

void CModelFile::Discard()
{
    Close();
    if (!m_strCreated.empty())
        std::remove(m_strCreated.c_str());
    m_strCreated.clear();
}
