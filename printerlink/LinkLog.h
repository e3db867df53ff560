#pragma once

#include <functional>
#include <string_view>

// The printer link shows nothing to the user; what would be worth a message goes to one log
// line through the sink that the main program installs. Without a sink lines go to stderr.
using LinkLogSink = std::function<void(std::string_view strLine)>;

void SetLinkLogSink(LinkLogSink sink);
void LinkLog(std::string_view strLine);
