// Digests and HMACs over OpenSSL: keys longer than a block, unknown
// algorithms, and the legacy provider kept out of the process's default
// library context. The short known answers run in the digests game.

#include <gtest/gtest.h>

#include "case_names.h"
#include "Vun_AppleCrypto.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace {

std::string Hex(const std::vector<uint8_t>& bytes) {
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : bytes) {
        hex += kDigits[b >> 4];
        hex += kDigits[b & 0xf];
    }
    return hex;
}

Vun::MCrypto::Data DataOf(const std::string& text) {
    return Vun::MCrypto::Data{reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

struct LongKeyCase {
    const char* name;
    int algorithm;
    size_t keyLength;  // bytes of 0xaa
    const char* hmac;
};

// RFC 2202 and RFC 4231 ("Test Using Larger Than Block-Size Key - Hash Key
// First"); MD4 by RFC 2104's construction.
const LongKeyCase kLongKeyCases[] = {
    {"MD4", Vun::MCrypto::kMD4Algorithm, 131, "9b425b17dca842189afa6d9a95b00a18"},
    {"MD5", Vun::MCrypto::kMD5Algorithm, 80, "6b1ab7fe4bd7bf8f0b62e6ce61b9d0cd"},
    {"SHA256", Vun::MCrypto::kSHA256Algorithm, 131,
     "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
    {"SHA512", Vun::MCrypto::kSHA512Algorithm, 131,
     "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd2215d6a1e5295e64f"
     "73f63f0aec8b915a985d786598"},
};

void PrintTo(const LongKeyCase& c, std::ostream* os) {
    *os << c.name;
}

class AppleCryptoLongKey : public testing::TestWithParam<LongKeyCase> {};

TEST_P(AppleCryptoLongKey, KeyLongerThanABlockIsHashedFirst) {
    const LongKeyCase& c = GetParam();
    const Vun::AppleCrypto crypto;
    const std::string key(c.keyLength, '\xaa');
    const std::string data = "Test Using Larger Than Block-Size Key - Hash Key First";
    ASSERT_EQ(Vun::MCrypto::DigestLengthOf(c.algorithm), crypto.GetDigestLength(c.algorithm));
    std::vector<uint8_t> out(crypto.GetDigestLength(c.algorithm));
    crypto.CalculateHMAC(c.algorithm, DataOf(key), DataOf(data), out.data());
    EXPECT_EQ(c.hmac, Hex(out));
}

INSTANTIATE_TEST_SUITE_P(Algorithms, AppleCryptoLongKey, testing::ValuesIn(kLongKeyCases), KestroTest::CaseName());

TEST(AppleCrypto, UnknownAlgorithmsHaveNoLengthAndWriteNothing) {
    const Vun::AppleCrypto crypto;
    for (int algorithm : {-1, 7, 100}) {
        EXPECT_EQ(0u, crypto.GetDigestLength(algorithm)) << algorithm;
        std::vector<uint8_t> out(64, 0x5a);
        crypto.CalculateDigest(algorithm, DataOf("abc"), out.data());
        crypto.CalculateHMAC(algorithm, DataOf("key"), DataOf("abc"), out.data());
        EXPECT_EQ(std::vector<uint8_t>(64, 0x5a), out) << algorithm;
    }
}

TEST(AppleCrypto, DigestsAMillionBytes) {
    // FIPS 180's long message: a million "a".
    const Vun::AppleCrypto crypto;
    const std::string data(1000000, 'a');
    std::vector<uint8_t> out(20);
    crypto.CalculateDigest(Vun::MCrypto::kSHA1Algorithm, DataOf(data), out.data());
    EXPECT_EQ("34aa973cd4c4daa4f61eeb2bdbad27316534016f", Hex(out));
}

TEST(AppleCrypto, LegacyDigestsStayOutOfTheDefaultContext) {
    const Vun::AppleCrypto crypto;
    std::vector<uint8_t> out(16);
    crypto.CalculateDigest(Vun::MCrypto::kMD4Algorithm, DataOf("abc"), out.data());
    EXPECT_EQ("a448017aaf21d8525fc10ae87aa6729d", Hex(out));
    // The process's own context still offers only what its configuration
    // loads (no legacy provider here).
    EVP_MD* md4 = EVP_MD_fetch(nullptr, "MD4", nullptr);
    EXPECT_EQ(nullptr, md4);
    EVP_MD_free(md4);
}

} // namespace

namespace {

TEST(AppleCrypto, WithoutTheLegacyProviderMD4IsUnknown) {
    const char* saved = std::getenv("OPENSSL_MODULES");
    const std::string savedValue = saved ? saved : "";
    setenv("OPENSSL_MODULES", "/nonexistent/ossl-modules", 1);
    {
        const Vun::AppleCrypto crypto;
        EXPECT_EQ(0u, crypto.GetDigestLength(Vun::MCrypto::kMD4Algorithm));
        EXPECT_EQ(16u, crypto.GetDigestLength(Vun::MCrypto::kMD5Algorithm));
    }
    if (saved) {
        setenv("OPENSSL_MODULES", savedValue.c_str(), 1);
    } else {
        unsetenv("OPENSSL_MODULES");
    }
}

} // namespace
