/*
 * Encodes the header, coordinates and 3-byte integers of CSM data. The version text in the header
 * fixes where the data start, and BuildHeader accepts only a header whose size agrees with it.
 * Coordinates go out as floats or, with a nonzero scale, as 16-bit steps from an origin. The Put
 * functions return nothing, so a failed write shows only in the stream's error state.
 */
#include "CSMCodec.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string_view>

namespace csm {

int DataOffset(const char* pHeader, std::size_t nLength)
{
    // The bounded length lets a header without a terminator be searched.
    const std::size_t nText = strnlen(pHeader, std::min<std::size_t>(nLength, SHORT_HEADER - 1));
    const std::string_view text(pHeader, nText);
    if (text.find("CSM5.0") != std::string_view::npos)
        return LONG_HEADER;
    if (text.find("CSM3.0") != std::string_view::npos || text.find("CSM4.0") != std::string_view::npos)
        return SHORT_HEADER;
    return 0;
}

bool BuildHeader(bool bQuantise, const char* pBytes, int nLength, std::vector<char>& header)
{
    if (nLength < 0 || nLength > LONG_HEADER)
        return false;
    // With length 0, pBytes must still supply SHORT_HEADER bytes if it is given.
    const std::size_t nSize = nLength == 0 ? SHORT_HEADER : static_cast<std::size_t>(nLength);
    header.assign(nSize, '\0');
    if (pBytes != nullptr) {
        std::memcpy(header.data(), pBytes, nSize);
    } else {
        const std::string_view text = bQuantise ? QUANTISED_TEXT : FLOAT_TEXT;
        std::memcpy(header.data(), text.data(), std::min(text.size(), nSize));
    }
    return static_cast<std::size_t>(DataOffset(header.data(), header.size())) == nSize;
}

std::uint16_t Quantise(double dCoord, double dOrigin, double dScale)
{
    const double dStep = (static_cast<double>(static_cast<float>(dCoord)) - dOrigin) * dScale;
    // Written as a negation so that NaN also gives 0. Fractions are cut off: 1.26 with origin 1
    // and scale 10 is step 2, which Dequantise returns as 1.2.
    if (!(dStep > 0.0))
        return 0;
    if (dStep >= 65535.0)
        return 65535;
    return static_cast<std::uint16_t>(dStep);
}

bool Dequantise(std::uint16_t nValue, double dOrigin, double dScale, float& fCoord)
{
    const double d = nValue / dScale + dOrigin;
    // Rejects NaN and infinity, which a zero scale produces, and values beyond float range; fCoord
    // is then left unchanged.
    if (!(std::fabs(d) <= FLT_MAX))
        return false;
    fCoord = static_cast<float>(d);
    return true;
}

void PutCoordinates(std::FILE* fp, const CPoint3D& pt, double dScale, const CPoint3D& ptOrigin)
{
    if (dScale != 0.0) {
        const std::uint16_t q[3] = {Quantise(pt.x, ptOrigin.x, dScale), Quantise(pt.y, ptOrigin.y, dScale),
                                    Quantise(pt.z, ptOrigin.z, dScale)};
        std::fwrite(q, sizeof(q), 1, fp);
    } else {
        const float f[3] = {static_cast<float>(pt.x), static_cast<float>(pt.y), static_cast<float>(pt.z)};
        std::fwrite(f, sizeof(f), 1, fp);
    }
}

void PutU24(std::FILE* fp, std::uint32_t nValue)
{
    // Low byte first; bits above the 24th are dropped.
    const std::uint8_t b[3] = {static_cast<std::uint8_t>(nValue), static_cast<std::uint8_t>(nValue >> 8),
                               static_cast<std::uint8_t>(nValue >> 16)};
    std::fwrite(b, sizeof(b), 1, fp);
}

} // namespace csm
