#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

// The input as a file for readers that take a path: an anonymous in-memory file, named through
// /proc/self/fd, so no run touches the disk.
class FuzzFile {
public:
    FuzzFile(const std::uint8_t* pData, std::size_t nSize) : m_fd(memfd_create("fuzz-input", 0))
    {
        for (std::size_t nDone = 0; m_fd >= 0 && nDone < nSize;) {
            const ssize_t n = write(m_fd, pData + nDone, nSize - nDone);
            if (n <= 0) {
                break;
            }
            nDone += static_cast<std::size_t>(n);
        }
    }
    ~FuzzFile()
    {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    FuzzFile(const FuzzFile&) = delete;
    FuzzFile& operator=(const FuzzFile&) = delete;

    std::string Path() const { return "/proc/self/fd/" + std::to_string(m_fd); }

private:
    int m_fd;
};
