#pragma once

#include <cstdint>
#include <filesystem>

// The number this computer introduces itself by to Wi-Fi printers: the first eight hexadecimal
// digits of the machine identifier file ("/etc/machine-id"), which stays the same across
// restarts of the program.
class HostIdentifier {
public:
    static constexpr const char* kMachineIdPath = "/etc/machine-id";

    // The identifier from the process's machine identifier file; 0 when that file cannot be
    // read or does not start with eight hexadecimal digits.
    static std::uint32_t Read();
    // The same from the file at path.
    static std::uint32_t ReadFrom(const std::filesystem::path& path);

    // Test programs: reads the identifier from path instead, until ResetForTests.
    static void SetPathForTests(const std::filesystem::path& path);
    static void ResetForTests();
};
