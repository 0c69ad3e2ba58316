/*
 * Checks a Base64 encoder and decoder that hand back heap buffers, then the text helpers built
 * around them. Encode and Decode wrap the raw calls: they take ownership of the returned buffer,
 * check it is not null and copy it into a std::string, so the tests can compare plain values. The
 * line-splitting test feeds encoder output back through the decoder, while the other Base64 tests
 * use fixed text. The last two tests cover a UTF-8 or Mac OS Roman text conversion and the
 * byte-vector wrappers.
 */
#include "Vun_Base64.h"
#include "Vun_TextHelpers.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Base64Tests {

namespace {

// The buffers are released with std::free, and std::default_delete cannot delete a void pointer,
// so both unique_ptr types need this deleter.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

std::string Encode(const std::string& in, bool lines, size_t* outLength = nullptr) {
    // Starts at a junk value, so a call that never writes the length fails the strlen comparison
    // below.
    size_t n = 12345;
    std::unique_ptr<char, FreeDeleter> text(Vun_NewBase64Encode(in.data(), in.size(), lines ? 1 : 0, &n));
    EXPECT_NE(text, nullptr);
    // Holds only if the text ends in a NUL that the reported length leaves out.
    EXPECT_EQ(n, std::strlen(text.get()));
    if (outLength) *outLength = n;
    return std::string(text.get(), n);
}

std::string Decode(const std::string& in, size_t length) {
    size_t n = 12345;
    // The length is passed apart from the text, so a test can give a shorter one or the all-ones
    // value.
    std::unique_ptr<void, FreeDeleter> bytes(Vun_NewBase64Decode(in.c_str(), length, &n));
    EXPECT_NE(bytes, nullptr);
    return std::string(static_cast<const char*>(bytes.get()), n);
}

// 37 is odd, so the low byte repeats only after 256 steps and a lost or swapped byte shows up.
// Index 145 gives 5376, whose low byte is zero, so longer inputs also hold an embedded NUL.
std::string Bytes(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 37 + 11);
    return s;
}

} // namespace

TEST(Base64, EncodesWithPadding) {
    // The last row reaches the top of the alphabet: its 24 bits split into 63, 63, 59 and 61,
    // giving "//79".
    const struct { const char* in; const char* out; } cases[] = {
        {"", ""}, {"a", "YQ=="}, {"ab", "YWI="}, {"abc", "YWJj"}, {"abcd", "YWJjZA=="},
        {"\xff\xfe\xfd", "//79"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Encode(c.in, false), c.out) << c.in;
        // These inputs stay under 48 bytes, so asking for lines must change nothing.
        EXPECT_EQ(Encode(c.in, true), c.out) << c.in;
    }
}

TEST(Base64, SeparatesLinesEvery48InputBytes) {
    // The buffer is sized exactly; ASan checks every length around the line
    // and padding boundaries for writes past it.
    for (size_t n = 0; n <= 200; ++n) {
        const std::string in = Bytes(n);
        const std::string lined = Encode(in, true);
        const std::string flat = Encode(in, false);
        std::string joined;
        size_t separators = 0;
        for (size_t start = 0;;) {
            const size_t crlf = lined.find("\r\n", start);
            const std::string line = lined.substr(start, crlf == std::string::npos ? std::string::npos : crlf - start);
            // 48 input bytes become 64 characters, so a line followed by a separator must be full;
            // only the last may be shorter.
            if (crlf != std::string::npos) EXPECT_EQ(line.size(), 64u) << n;
            else EXPECT_LE(line.size(), 64u) << n;
            joined += line;
            if (crlf == std::string::npos) break;
            ++separators;
            start = crlf + 2;
        }
        EXPECT_EQ(joined, flat) << n;
        // Separators stand between lines, not after the last: 48 bytes give 0, 49 give 1 and 97
        // give 2. Zero is handled apart because n - 1 would wrap around.
        EXPECT_EQ(separators, n == 0 ? 0 : (n - 1) / 48) << n;
        EXPECT_EQ(Decode(lined, lined.size()), in) << n;
    }
    EXPECT_EQ(Encode(Bytes(48), true).size(), 64u);
    const std::string e49 = Encode(Bytes(49), true);
    // 64 characters, 2 for the separator and 4 for the single leftover byte.
    EXPECT_EQ(e49.size(), 70u);
    EXPECT_EQ(e49.substr(64, 2), "\r\n");
}

TEST(Base64, DecodeSkipsInvalidBytesAndToleratesPadding) {
    // In the last row the letters run on across the padding: Z, A, Y, W form one group, giving
    // 'd', 0x06, 0x16. The final J and j carry 12 bits, giving '&' with 4 bits dropped. For the
    // same reason a lone "Y", with 6 bits, yields no byte.
    const struct { std::string in; std::string out; } cases[] = {
        {"YWJj", "abc"},
        {"YWJj\n", "abc"},
        {"YW Jj", "abc"},
        {"Y\x80W\xffJ\tj", "abc"},
        {"YWI=", "ab"},
        {"YWI", "ab"},
        {"YQ==", "a"},
        {"YQ", "a"},
        {"YQ====", "a"},
        {"Y", ""},
        {"", ""},
        {"====", ""},
        {"YWJjZA==\r\nYWJj", "abcd\x06\x16&"}, // padding is skipped, not an end marker
    };
    for (const auto& c : cases) EXPECT_EQ(Decode(c.in, c.in.size()), c.out) << c.in;
}

TEST(Base64, DecodeMeasuresTextWhenLengthIsAllOnes) {
    EXPECT_EQ(Decode("YWJj", static_cast<size_t>(-1)), "abc");
    // An ordinary length is a hard limit: the second group of four is not read.
    EXPECT_EQ(Decode("YWJjYWJj", 4), "abc");
    size_t n = 99;
    std::unique_ptr<void, FreeDeleter> none(Vun_NewBase64Decode(nullptr, 10, &n));
    EXPECT_NE(none, nullptr);
    EXPECT_EQ(n, 0u);
}

TEST(TextHelpers, ExternalStringFallsBackToMacRoman) {
    EXPECT_EQ(Vun_StringWithExternalString(nullptr), "");
    EXPECT_EQ(Vun_StringWithExternalString("plain"), "plain");
    EXPECT_EQ(Vun_StringWithExternalString("caf\xc3\xa9"), "caf\xc3\xa9");           // valid UTF-8 kept
    EXPECT_EQ(Vun_StringWithExternalString("caf\x8e"), "caf\xc3\xa9");               // Mac OS Roman e-acute
    // 0xDB would open a two-byte UTF-8 sequence, but 0xF0 cannot continue it, so both bytes are
    // read as Mac OS Roman.
    EXPECT_EQ(Vun_StringWithExternalString("\xdb\xf0"), "\xe2\x82\xac\xef\xa3\xbf"); // euro, U+F8FF
    EXPECT_EQ(Vun_StringWithExternalString("\xc0\xaf"), "\xc2\xbf\xc3\x98");         // overlong UTF-8 is not UTF-8
    EXPECT_EQ(Vun_StringWithExternalString("\xed\xa0\x80"), "\xc3\x8c\xe2\x80\xa0\xc3\x84"); // nor is a surrogate
    EXPECT_EQ(Vun_StringWithExternalString("\xe2\x82"), "\xe2\x80\x9a\xc3\x87");      // truncated sequence
}

TEST(TextHelpers, Base64OfByteBuffers) {
    const std::vector<uint8_t> data(100, 0xAB);
    const std::string text = Vun_Base64EncodedString(data);
    // 100 bytes need 34 groups of four, and lines of 48, 48 and 4 bytes need two separators: 136 +
    // 4 = 140.
    EXPECT_EQ(text.size(), 4 * 34 + 2 * 2);
    EXPECT_NE(text.find("\r\n"), std::string::npos);
    EXPECT_EQ(Vun_DataFromBase64String(text), data);
    EXPECT_TRUE(Vun_DataFromBase64String("").empty());
    EXPECT_EQ(Vun_Base64EncodedString(std::vector<uint8_t>{}), "");
}

} // namespace Base64Tests
