#pragma once

#include <string>
#include <vector>

// Starting programs and asking about the system. Nothing here passes a text to a shell.

// Splits a parameter text into arguments by the Windows command-line rules: blanks and tabs
// separate arguments; double quotes group blanks into one argument ("" inside quotes is one
// quote); backslashes are literal unless they come before a quote, where 2n of them give n and
// the quote keeps its meaning, and 2n+1 give n and a literal quote.
std::vector<std::wstring> SplitCommandLine(const std::wstring& parameters);

// Starts program (a file path; no search along $PATH) with the arguments of parameters as
// SplitCommandLine gives them, in a session of its own, and returns at once. There is no
// elevation: the program runs as the user. Reports nothing; a missing program goes unnoticed.
void RunAsAdmin(const std::wstring& program, const std::wstring& parameters);

// The running system's name from the PRETTY_NAME (else NAME) of osRelease, or
// "unknown OperatingSystem." when that file cannot be read or names nothing.
void GetOSName(std::wstring& out, const std::string& osRelease = "/etc/os-release");

// True when a process of this user whose executable file name equals name, without regard to
// case, is running.
bool IsProcessRunning(const std::wstring& name);
