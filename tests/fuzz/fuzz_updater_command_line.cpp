// The updater's command line on any bytes, split at zero bytes into the arguments of main: a
// process id is taken only when it is a whole positive number.

#include "support/FuzzCheck.h"
#include "updater/CUpdaterCommandLine.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    std::vector<std::string> pieces(1, "Varnholt");
    pieces.emplace_back();
    for (std::size_t i = 0; i < nSize; ++i) {
        if (pData[i] == 0)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(pData[i]);
    }
    std::vector<const char*> argv;
    for (const std::string& piece : pieces)
        argv.push_back(piece.c_str());
    const CUpdaterCommandLine line = CUpdaterCommandLine::Parse(static_cast<int>(argv.size()), argv.data());
    FuzzCheck(line.m_nKestrunePid >= 0, "no negative process id is taken");
    return 0;
}
