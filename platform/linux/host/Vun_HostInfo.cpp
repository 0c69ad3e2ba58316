/*
 * Reads a JSON text into a tree of HostInfoValue in one pass, by recursive descent. ParseDocument
 * starts the walk; ParseValue picks a parser by the next character, and arrays and dictionaries
 * call back into it one level deeper. They share fPosition as the reading point, and a false from
 * Fail unwinds the whole parse. HostInfoValue::Parse wraps this and changes the caller's result
 * only on success; the Find functions then look up keys in the finished tree.
 */
#include "Vun_HostInfo.h"

#include "Vun_TextHelpers.h"

#include <charconv>
#include <cstdint>

namespace Vun {

namespace {

// Nesting deeper than this is refused rather than recursed into.
constexpr int kMaximumDepth = 200;

} // namespace

class HostInfoParser {
public:
    explicit HostInfoParser(const std::string& text) : fText(text) {}

    bool ParseDocument(HostInfoValue& result) {
        SkipSpace();
        if (!ParseValue(result, 0)) {
            return false;
        }
        SkipSpace();
        // Only whitespace may follow the value: "{} x" fails at byte 3.
        return fPosition == fText.size() || Fail("text after the value");
    }

    std::string GetError() const { return fError + " at byte " + std::to_string(fErrorPosition); }

private:
    // Keeps the first error and its position, since that is the one nearest the cause. It returns
    // false so that a parser can fail in a single return statement.
    bool Fail(const char* what) {
        if (fError.empty()) {
            fError = what;
            fErrorPosition = fPosition;
        }
        return false;
    }

    bool AtEnd() const { return fPosition >= fText.size(); }
    // The null character stands for the end of the text. It matches no case in ParseValue, so an
    // empty text ends up in ParseNumber and fails with "no value".
    char Peek() const { return AtEnd() ? '\0' : fText[fPosition]; }

    void SkipSpace() {
        while (!AtEnd() && (Peek() == ' ' || Peek() == '\t' || Peek() == '\n' || Peek() == '\r')) {
            ++fPosition;
        }
    }

    bool Literal(const char* word) {
        const std::string text(word);
        // compare stops at the end of the text, so a cut-off "tru" is a mismatch, not a read past
        // the end. What follows the word is left to the caller: "truex" passes here and fails
        // there at the x.
        if (fText.compare(fPosition, text.size(), text) != 0) {
            return Fail("unknown word");
        }
        fPosition += text.size();
        return true;
    }

    bool ParseValue(HostInfoValue& value, int depth) {
        // The outermost value has depth 0, so a value at depth 200 still parses and one at 201 is
        // refused. This bounds the stack the recursion can use.
        if (depth > kMaximumDepth) {
            return Fail("values nested too deeply");
        }
        switch (Peek()) {
        case '{':
            return ParseDictionary(value, depth);
        case '[':
            return ParseArray(value, depth);
        case '"':
            value.fKind = HostInfoValue::kString;
            return ParseString(value.fString);
        case 't':
            value.fKind = HostInfoValue::kBoolean;
            value.fBoolean = true;
            return Literal("true");
        case 'f':
            value.fKind = HostInfoValue::kBoolean;
            value.fBoolean = false;
            return Literal("false");
        case 'n':
            value.fKind = HostInfoValue::kNull;
            return Literal("null");
        default:
            return ParseNumber(value);
        }
    }

    bool ParseNumber(HostInfoValue& value) {
        // JSON's grammar: -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
        const size_t start = fPosition;
        auto digits = [this]() {
            size_t count = 0;
            while (!AtEnd() && Peek() >= '0' && Peek() <= '9') {
                ++fPosition;
                ++count;
            }
            return count;
        };
        if (Peek() == '-') {
            ++fPosition;
        }
        // A leading zero stands alone: "012" is read as 0, and the caller then stops at the 1.
        if (Peek() == '0') {
            ++fPosition;
        } else if (digits() == 0) {
            // Steps back over a minus sign, so the error points at the start of the value.
            fPosition = start;
            return Fail("no value");
        }
        if (Peek() == '.') {
            ++fPosition;
            if (digits() == 0) {
                return Fail("malformed number");
            }
        }
        if (Peek() == 'e' || Peek() == 'E') {
            ++fPosition;
            if (Peek() == '+' || Peek() == '-') {
                ++fPosition;
            }
            if (digits() == 0) {
                return Fail("malformed number");
            }
        }
        double number = 0.0;
        const char* first = fText.data() + start;
        const char* last = fText.data() + fPosition;
        // from_chars ignores the locale, so the decimal separator is a point whatever the user's
        // settings. The grammar was checked above; what can still fail is the range, as with
        // 1e999.
        const auto converted = std::from_chars(first, last, number);
        if (converted.ec != std::errc() || converted.ptr != last) {
            fPosition = start;
            return Fail("number out of range");
        }
        value.fKind = HostInfoValue::kNumber;
        value.fNumber = number;
        return true;
    }

    bool ParseHex4(uint32_t& code) {
        if (fPosition + 4 > fText.size()) {
            return Fail("short \\u escape");
        }
        code = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = fText[fPosition++];
            // Moves the earlier digits up to make room for the next: "00e9" goes through 0, 0, 0xE
            // and ends as 0xE9.
            code <<= 4;
            if (c >= '0' && c <= '9') {
                code |= static_cast<uint32_t>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                code |= static_cast<uint32_t>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                code |= static_cast<uint32_t>(c - 'A' + 10);
            } else {
                // Back to the offending character, so the error names its byte and not the one
                // after.
                --fPosition;
                return Fail("malformed \\u escape");
            }
        }
        return true;
    }

    bool ParseString(std::string& out) {
        ++fPosition; // the opening quote
        out.clear();
        for (;;) {
            if (AtEnd()) {
                return Fail("unterminated string");
            }
            const char c = fText[fPosition++];
            if (c == '"') {
                return true;
            }
            // Without the cast, bytes from 0x80 up would be negative where char is signed, and
            // non-ASCII UTF-8 text would be refused as control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                --fPosition;
                return Fail("control character in string");
            }
            if (c != '\\') {
                out += c;
                continue;
            }
            if (AtEnd()) {
                return Fail("unterminated string");
            }
            const char escape = fText[fPosition++];
            switch (escape) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            case 'u': {
                uint32_t code = 0;
                if (!ParseHex4(code)) {
                    return false;
                }
                if (code >= 0xD800 && code <= 0xDBFF) {
                    uint32_t low = 0;
                    // A high surrogate means nothing alone, so a second escape must follow
                    // directly. fPosition is at most the text's size here, so compare finds a
                    // mismatch at the end instead of throwing.
                    if (fText.compare(fPosition, 2, "\\u") != 0) {
                        return Fail("lone surrogate");
                    }
                    fPosition += 2;
                    if (!ParseHex4(low)) {
                        return false;
                    }
                    if (low < 0xDC00 || low > 0xDFFF) {
                        return Fail("lone surrogate");
                    }
                    // Each half carries ten bits: D83D and DE00 give 0x10000 + (0x3D << 10) +
                    // 0x200 = 0x1F600.
                    code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
                } else if (code >= 0xDC00 && code <= 0xDFFF) {
                    return Fail("lone surrogate");
                }
                AppendUTF8(out, code);
                break;
            }
            default:
                --fPosition;
                return Fail("unknown escape");
            }
        }
    }

    bool ParseArray(HostInfoValue& value, int depth) {
        ++fPosition;
        value.fKind = HostInfoValue::kArray;
        SkipSpace();
        if (Peek() == ']') {
            ++fPosition;
            return true;
        }
        for (;;) {
            SkipSpace();
            value.fArray.emplace_back();
            // A comma always leads back here, so "[1,]" fails with "no value" at the bracket.
            if (!ParseValue(value.fArray.back(), depth + 1)) {
                return false;
            }
            SkipSpace();
            if (Peek() == ',') {
                ++fPosition;
            } else if (Peek() == ']') {
                ++fPosition;
                return true;
            } else {
                return Fail("expected ',' or ']'");
            }
        }
    }

    bool ParseDictionary(HostInfoValue& value, int depth) {
        ++fPosition;
        value.fKind = HostInfoValue::kDictionary;
        SkipSpace();
        if (Peek() == '}') {
            ++fPosition;
            return true;
        }
        for (;;) {
            SkipSpace();
            // Checked after a comma too, so a trailing comma before the closing brace is an error.
            if (Peek() != '"') {
                return Fail("expected a key");
            }
            std::string key;
            if (!ParseString(key)) {
                return false;
            }
            SkipSpace();
            if (Peek() != ':') {
                return Fail("expected ':'");
            }
            ++fPosition;
            SkipSpace();
            // A key given twice keeps its last value, as property lists do.
            HostInfoValue item;
            // Parsed into a fresh item, so a repeated key replaces the earlier value whole;
            // parsing into the stored one would append to its array or merge its entries.
            if (!ParseValue(item, depth + 1)) {
                return false;
            }
            value.fDictionary[key] = std::move(item);
            SkipSpace();
            if (Peek() == ',') {
                ++fPosition;
            } else if (Peek() == '}') {
                ++fPosition;
                return true;
            } else {
                return Fail("expected ',' or '}'");
            }
        }
    }

    // A reference, not a copy: the text must outlive the parser, which Parse ensures by keeping
    // the parser local.
    const std::string& fText;
    size_t fPosition = 0;
    std::string fError;
    size_t fErrorPosition = 0;
};

const std::string& HostInfoValue::GetString() const {
    // Static, so the returned reference stays valid after the call.
    static const std::string sEmpty;
    return fKind == kString ? fString : sEmpty;
}

const HostInfoValue* HostInfoValue::Find(const char* key) const {
    if (fKind != kDictionary || key == nullptr) {
        return nullptr;
    }
    const auto found = fDictionary.find(key);
    // The pointer leads into this dictionary and is good only while that entry exists.
    return found == fDictionary.end() ? nullptr : &found->second;
}

const std::string* HostInfoValue::FindString(const char* key) const {
    const HostInfoValue* value = Find(key);
    return (value != nullptr && value->fKind == kString) ? &value->fString : nullptr;
}

bool HostInfoValue::Parse(const std::string& text, HostInfoValue& result, std::string* error) {
    HostInfoParser parser(text);
    HostInfoValue value;
    if (!parser.ParseDocument(value)) {
        if (error != nullptr) {
            *error = parser.GetError();
        }
        return false;
    }
    result = std::move(value);
    return true;
}

} // namespace Vun
