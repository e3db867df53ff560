#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// One model file opened by a reader or a writer. It closes itself, tells the length of a file
// opened for reading, and lets a writer that failed remove the partial file it created, so that
// a failed save never leaves a truncated model behind.
class CModelFile {
public:
    CModelFile() = default;
    CModelFile(const CModelFile&) = delete;
    CModelFile& operator=(const CModelFile&) = delete;
    ~CModelFile();

    // Opens a regular file for binary reading; false for anything else (missing file, folder,
    // device), so no reader ever waits on a pipe or reads a folder.
    bool OpenRead(const char* szPath);
    // Creates (or empties) a file for binary writing with a large buffer for small records.
    bool Create(const char* szPath);

    std::FILE* Get() const { return m_fp; }
    // Length of the file in bytes, as it was when it was opened.
    std::int64_t Length() const { return m_nLength; }

    // Reads exactly n bytes; false when the file ends first.
    bool ReadExact(void* p, std::size_t n);
    // Reads at most n bytes from offset 0 on; returns how many were read.
    std::size_t ReadFromStart(void* p, std::size_t n);
    bool Seek(std::int64_t nOffset);

    // Closes the file; false when a write or the close failed (a full disk shows up here).
    bool Close();
    // Closes a file made by Create and removes it.
    void Discard();

private:
    std::FILE* m_fp = nullptr;
    std::int64_t m_nLength = 0;
    std::string m_strCreated;
    char* m_pBuffer = nullptr;
};
