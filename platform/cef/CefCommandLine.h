#pragma once

#include "platform/cef/CefBaseRefCounted.h"
#include "platform/cef/CefRefPtr.h"
#include "platform/cef/CefString.h"

#include <map>
#include <mutex>
#include <vector>

// A parsed command line. Switches are "--name=value", "--name value" (when the next argument
// is no switch) or "--name"; "-name" counts as a switch too. Names are kept without dashes;
// a later occurrence of a name replaces an earlier one. "--" ends the switches.
class CefCommandLine : public virtual CefBaseRefCounted {
public:
    static CefRefPtr<CefCommandLine> CreateCommandLine();
    // The process's command line, filled by CefInitialize (empty before).
    static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

    void InitFromArgv(int argc, const char* const* argv);
    void Reset();
    CefString GetProgram() const;
    bool HasSwitch(const CefString& name) const;
    // Empty when the switch is missing or has no value.
    CefString GetSwitchValue(const CefString& name) const;
    void GetArguments(std::vector<CefString>& arguments) const;

private:
    mutable std::mutex m_mutex;
    CefString m_program;
    std::map<CefString, CefString> m_switches;
    std::vector<CefString> m_arguments;
};
