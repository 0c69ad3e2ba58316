// Hands a URL to a desktop opener program (for example "xdg-open") as one
// argument of a spawned process: no shell ever sees the URL, so its
// characters cannot change what runs.
#pragma once

// Runs program with the URL as its only argument and waits for it. True when
// the program ran and exited with status 0. URLs that are empty or begin with
// "-" (which the program would read as an option) are refused.
bool Vun_OpenURLWithProgram(const char* program, const char* url);
