/*
 * Turns the built-in default print sets into simulator profiles, one for each counted set and in
 * the same order, copying its name and converting its values to float.
 */
#include "tools/printer-sim/PrinterSimConfig.h"

#include "printerlink/tag_KSPrint.h"

std::vector<SimProfile> DefaultSimProfiles()
{
    const tag_KSPrint builtIn = tag_KSPrint::MakeDefault();
    std::vector<SimProfile> profiles;
    for (int i = 0; i < builtIn.nSetCount; ++i) {
        SimProfile profile;
        profile.strName = builtIn.sets[i].szName;
        for (std::size_t k = 0; k < profile.values.size(); ++k)
            profile.values[k] = static_cast<float>(builtIn.sets[i].dValue[k]);
        profiles.push_back(std::move(profile));
    }
    return profiles;
}
