#pragma once

#include <string>
#include <vector>

// UTF-8 text files as the settings store, the log and the statistics keep them.
//
// On the disk every line feed is a carriage return plus line feed, and a file begins with the
// UTF-8 byte-order mark. Writers exclude each other (an exclusive lock on the open file, within
// this process and across processes) and readers wait for a writer to finish, so no one sees
// half an entry and no entry is lost.

// Appends text (followed by "\n" when addLineFeed is true) to the file, creating it, with the
// byte-order mark, when it is missing or empty. Each "\n" is written as "\r\n". True when the
// file opened and everything was written.
bool WriteTextFile(bool addLineFeed, const std::wstring& path, const std::wstring& text);

// Clears lines and appends the file's text line by line, each entry ending with its "\n" (the
// last one may lack it); "\r\n" reads as "\n", a leading byte-order mark is dropped, and a line
// of more than 65,534 characters arrives as several entries of at most that many. Bytes that are
// not UTF-8 read as U+FFFD. False when the file cannot be opened.
bool ReadTextLines(std::vector<std::wstring>& lines, const std::wstring& path);
