// The CLI layer file reader on any bytes, in whichever of its three forms the header names: the
// file is opened in the layer model's file form, every layer is read on demand, and the model is
// written in each form. A file the writer accepts must read back with the same layer count.

#include "geometry/CLayerModel.h"
#include "support/FuzzCheck.h"
#include "support/FuzzFile.h"
#include "support/FuzzFolder.h"

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* pData, std::size_t nSize)
{
    static const FuzzFolder folder;
    const FuzzFile file(pData, nSize);
    CLayerModel model;
    if (!model.ReadCLI(file.Path().c_str(), 1)) {
        return 0;
    }
    const int nLayers = model.GetLayerCount();
    for (int i = 1; i <= nLayers; ++i) {
        model.GetLayerAt(i);
    }
    const std::string written = (folder.Path() / "written.cli").string();
    for (int nMode = 1; nMode <= 3; ++nMode) {
        if (model.SaveCLIFile(written.c_str(), nMode)) {
            CLayerModel back;
            FuzzCheck(back.ReadCLI(written.c_str(), nMode) == 1, "a written CLI file reads back");
            FuzzCheck(back.GetLayerCount() == nLayers, "a written CLI file keeps its layers");
        }
    }
    return 0;
}
