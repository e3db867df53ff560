#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

// One model file opened by a reader or a writer. It closes itself and tells the length of a file
// opened for reading. A writer writes into a temporary file beside the target, which replaces the
// target only when the writer closes it successfully: a save that fails or is refused half-way
// leaves whatever was at the target as it was, and no partial file behind.
class CModelFile {
public:
    CModelFile() = default;
    CModelFile(const CModelFile&) = delete;
    CModelFile& operator=(const CModelFile&) = delete;
    ~CModelFile();

    // Opens a regular file for binary reading; false for anything else (missing file, folder,
    // device), so no reader ever waits on a pipe or reads a folder.
    bool OpenRead(const char* szPath);
    // Starts writing the file szPath for binary writing, with a large buffer for small records:
    // the bytes go to a new temporary file in the same folder (which must exist) until Close.
    bool Create(const char* szPath);

    std::FILE* Get() const { return m_fp; }
    // Length of the file in bytes, as it was when it was opened.
    std::int64_t Length() const { return m_nLength; }

    // Reads exactly n bytes; false when the file ends first.
    bool ReadExact(void* p, std::size_t n);
    // Reads at most n bytes from offset 0 on; returns how many were read.
    std::size_t ReadFromStart(void* p, std::size_t n);
    bool Seek(std::int64_t nOffset);

    // Closes the file; false when a write or the close failed (a full disk shows up here). A file
    // made by Create then replaces its target (taking over the old file's permissions); when
    // anything failed, the temporary file is removed and the target stays untouched.
    bool Close();
    // Closes a file made by Create and removes it; the target stays untouched. A file made by
    // Create and never closed is discarded by the destructor.
    void Discard();

private:
    std::FILE* m_fp = nullptr;
    std::int64_t m_nLength = 0;
    // The target of a file made by Create, and the temporary file its bytes go to.
    std::string m_strTarget;
    std::string m_strTemporary;
    char* m_pBuffer = nullptr;
};
