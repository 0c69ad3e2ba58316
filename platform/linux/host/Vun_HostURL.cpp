/*
 * Checks the characters and scheme of a URL and returns the scheme in lower case; the rest is not
 * split up. True with an empty scheme means a relative reference.
 */
#include "Vun_HostURL.h"

#include <cstring>

namespace Vun {

static bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
static bool IsDigit(char c) { return c >= '0' && c <= '9'; }
static bool IsHex(char c) { return IsDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool HostURL::Parse(const char* text, std::string& scheme) {
    scheme.clear();
    if (text == nullptr || text[0] == '\0') {
        return false;
    }
    const size_t length = std::strlen(text);
    for (size_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both hex digits must lie inside the text, so "%4" at the end fails.
            if (i + 2 >= length || !IsHex(text[i + 1]) || !IsHex(text[i + 2])) {
                return false;
            }
            i += 2;
            continue;
        }
        if (IsAlpha(c) || IsDigit(c) || std::strchr("-._~:/?#[]@!$&'()*+,;=", c) != nullptr) {
            continue;
        }
        return false;
    }
    const size_t colon = std::strcspn(text, ":/?#");
    if (text[colon] != ':') {
        return true; // a relative reference
    }
    if (colon == 0 || !IsAlpha(text[0])) {
        return false;
    }
    for (size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    // Assigned only after every check, so a failure leaves scheme empty.
    scheme.assign(text, colon);
    for (char& c : scheme) {
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<char>(c - 'A' + 'a');
        }
    }
    return true;
}

} // namespace Vun
