// The main program's command line on any bytes: the input split at zero bytes into the
// arguments of main (only model files are queued), and also read whole as a parameter text of a
// program start (SplitCommandLine).

#include "app/StartupArguments.h"
#include "base/FileUtils.h"
#include "base/SystemUtils.h"
#include "base/TextUtils.h"
#include "support/FuzzCheck.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The input's pieces between zero bytes.
std::vector<std::string> Pieces(const std::uint8_t* pData, std::size_t nSize)
{
    std::vector<std::string> pieces(1);
    for (std::size_t i = 0; i < nSize; ++i) {
        if (pData[i] == 0)
            pieces.emplace_back();
        else
            pieces.back() += static_cast<char>(pData[i]);
    }
    return pieces;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    const std::vector<std::string> pieces = Pieces(pData, nSize);
    std::vector<const char*> argv;
    for (const std::string& piece : pieces)
        argv.push_back(piece.c_str());
    const StartupArguments arguments = StartupArguments::Parse(static_cast<int>(argv.size()), argv.data());
    for (const std::wstring& model : arguments.vecModelFiles)
        FuzzCheck(IsModelFile(model), "only model files are queued");

    SplitCommandLine(FromUtf8(std::string(reinterpret_cast<const char*>(pData), nSize)));
    return 0;
}
