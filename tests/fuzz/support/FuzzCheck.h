#pragma once

#include <cstdio>
#include <cstdlib>

// A property a fuzz target checks on every input: when it fails the run aborts, which libFuzzer
// and the seed replay both report as a finding.
inline void FuzzCheck(bool bHolds, const char* pWhat)
{
    if (!bHolds) {
        std::fprintf(stderr, "fuzz check failed: %s\n", pWhat);
        std::abort();
    }
}
