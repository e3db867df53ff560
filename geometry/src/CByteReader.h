#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

// Buffered reading of small binary records from an open file, from its current position on.
class CByteReader {
public:
    explicit CByteReader(std::FILE* fp, std::size_t nCapacity = 1 << 16) : m_fp(fp), m_buffer(nCapacity) {}
    CByteReader(const CByteReader&) = delete;
    CByteReader& operator=(const CByteReader&) = delete;

    // The next byte, or -1 at the end of the file.
    int GetByte()
    {
        if (m_nPos == m_nEnd && !Fill())
            return -1;
        return m_buffer[m_nPos++];
    }
    // Exactly n bytes; false when the file ends first.
    bool Read(void* p, std::size_t n);
    // true when reading stopped on an error rather than at the end of the file.
    bool Failed() const { return m_bFailed; }

private:
    bool Fill();

    std::FILE* m_fp;
    std::vector<std::uint8_t> m_buffer;
    std::size_t m_nPos = 0;
    std::size_t m_nEnd = 0;
    bool m_bFailed = false;
};
