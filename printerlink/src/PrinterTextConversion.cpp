#include "printerlink/PrinterTextConversion.h"

#include <cstring>
#include <string>
#include <utility>

#include <iconv.h>

namespace {

class CConverter {
public:
    CConverter(const char* szTo, const char* szFrom) : m_cd(iconv_open(szTo, szFrom)) {}
    ~CConverter()
    {
        if (IsOpen())
            iconv_close(m_cd);
    }
    CConverter(const CConverter&) = delete;
    CConverter& operator=(const CConverter&) = delete;

    bool IsOpen() const { return m_cd != reinterpret_cast<iconv_t>(-1); }

    // Converts all of strInput into pOut (nCapacity bytes); true when all of it fit.
    bool Convert(std::string strInput, char* pOut, std::size_t nCapacity)
    {
        char* pIn = strInput.data();
        std::size_t nInLeft = strInput.size();
        std::size_t nOutLeft = nCapacity;
        if (iconv(m_cd, &pIn, &nInLeft, &pOut, &nOutLeft) == static_cast<std::size_t>(-1))
            return false;
        return nInLeft == 0;
    }

private:
    iconv_t m_cd;
};

std::size_t Utf16Length(const char* pBuffer, std::size_t nUnits)
{
    for (std::size_t i = 0; i < nUnits; ++i)
        if (pBuffer[2 * i] == 0 && pBuffer[2 * i + 1] == 0)
            return i;
    return nUnits;
}

// Converts the first nTextBytes of the buffer into at most nCapacity bytes of it, after
// clearing all nSize bytes.
int ConvertInPlace(const char* szTo, const char* szFrom, char* pBuffer, std::size_t nSize,
                   std::size_t nCapacity, std::size_t nTextBytes)
{
    CConverter converter(szTo, szFrom);
    if (!converter.IsOpen())
        return 0;
    std::string strText(pBuffer, nTextBytes);
    std::memset(pBuffer, 0, nSize);
    return converter.Convert(std::move(strText), pBuffer, nCapacity) ? 1 : 0;
}

} // namespace

int MBToUC(char* pBuffer, int nSize)
{
    if (!pBuffer || nSize <= 0)
        return 0;
    const auto nBytes = static_cast<std::size_t>(nSize);
    // Whole UTF-16 units only; an odd last byte stays zero.
    return ConvertInPlace("UTF-16LE", "UTF-8", pBuffer, nBytes, nBytes & ~std::size_t{1},
                          strnlen(pBuffer, nBytes));
}

int UCToMB(char* pBuffer, int nSize)
{
    if (!pBuffer || nSize <= 0)
        return 0;
    const auto nBytes = static_cast<std::size_t>(nSize);
    return ConvertInPlace("UTF-8", "UTF-16LE", pBuffer, nBytes, nBytes, 2 * Utf16Length(pBuffer, nBytes / 2));
}
