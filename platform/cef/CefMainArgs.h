#pragma once

// The process arguments as main() received them; they must outlive CefInitialize.
struct CefMainArgs {
    CefMainArgs() = default;
    CefMainArgs(int nArgc, char** ppArgv) : argc(nArgc), argv(ppArgv) {}

    int argc = 0;
    char** argv = nullptr;
};
