// Checking URL text before it reaches the desktop's URL handler.
#pragma once

#include <string>

namespace Vun {

struct HostURL {
    // Whether text is a well-formed URL reference: only the characters URLs
    // may hold, percent signs followed by two hex digits, and a valid scheme
    // when a ':' comes before any '/', '?' or '#'. scheme receives the scheme
    // in lower case, or "" for a reference without one.
    static bool Parse(const char* text, std::string& scheme);
};

} // namespace Vun
