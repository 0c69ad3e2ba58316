// A last look at each message the log writes to a stream, before it is
// written: the command that runs a game from a copy of its folder names the
// game's own folder where the engine names the copy's.
#pragma once

#include <string>

// May change the message in place; runs on the thread that logs.
using Vun_LogMessageFilter = void (*)(std::string& message);

// Null removes the filter.
void Vun_LogSetMessageFilter(Vun_LogMessageFilter filter);
