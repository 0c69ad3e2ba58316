// Reading a source's includes, for the tests that check how the tree is laid
// out.
#pragma once

#include <string>

namespace VunTest {

// The file named by an #include "..." line, as written; empty for any other
// line.
inline std::string IncludedFile(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') {
        return {};
    }
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) {
        return {};
    }
    const size_t open = line.find('"', at + 7);
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

} // namespace VunTest
