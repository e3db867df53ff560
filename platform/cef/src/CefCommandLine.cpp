/*
 * Splits a program's argument vector into a program name, switches and plain arguments, and hands
 * out copies of them. InitFromArgv replaces whatever was held before, and the getters read under
 * the same mutex. One shared instance, made on first use, is the one CefContext::Initialize fills.
 */
#include "platform/cef/CefCommandLine.h"

#include <string>

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine()
{
    return new CefCommandLine;
}

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine()
{
    static CefRefPtr<CefCommandLine> global = CreateCommandLine();
    return global;
}

void CefCommandLine::Reset()
{
    std::lock_guard lock(m_mutex);
    m_program.clear();
    m_switches.clear();
    m_arguments.clear();
}

void CefCommandLine::InitFromArgv(int argc, const char* const* argv)
{
    // Reset locks m_mutex itself, so it is called before the lock is taken here.
    Reset();
    std::lock_guard lock(m_mutex);
    if (argv == nullptr || argc <= 0) {
        return;
    }
    m_program = CefString(argv[0]);
    bool bSwitches = true;
    for (int i = 1; i < argc; ++i) {
        const std::string strArg = argv[i] != nullptr ? argv[i] : "";
        if (!bSwitches || strArg.size() < 2 || strArg[0] != '-') {
            m_arguments.emplace_back(strArg);
            continue;
        }
        if (strArg == "--") {
            bSwitches = false;
            continue;
        }
        // One or two dashes are dropped, and only the first '=' splits: "--a=b=c" and "-a=b=c"
        // both store b=c under a.
        const std::string strBody = strArg.substr(strArg[1] == '-' ? 2 : 1);
        const std::size_t nEquals = strBody.find('=');
        if (nEquals != std::string::npos) {
            m_switches[CefString(strBody.substr(0, nEquals))] = CefString(strBody.substr(nEquals + 1));
        } else if (i + 1 < argc && argv[i + 1] != nullptr && argv[i + 1][0] != '-') {
            // "--lang de" stores de under lang; ++i consumes de, so it is not listed as an
            // argument too.
            m_switches[CefString(strBody)] = CefString(argv[++i]);
        } else {
            m_switches[CefString(strBody)] = CefString();
        }
    }
}

CefString CefCommandLine::GetProgram() const
{
    std::lock_guard lock(m_mutex);
    return m_program;
}

bool CefCommandLine::HasSwitch(const CefString& name) const
{
    std::lock_guard lock(m_mutex);
    return m_switches.count(name) != 0;
}

CefString CefCommandLine::GetSwitchValue(const CefString& name) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_switches.find(name);
    // An absent switch looks the same here as one without a value; HasSwitch tells them apart.
    return it != m_switches.end() ? it->second : CefString();
}

void CefCommandLine::GetArguments(std::vector<CefString>& arguments) const
{
    std::lock_guard lock(m_mutex);
    arguments = m_arguments;
}
