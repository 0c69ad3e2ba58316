// Message digests and HMAC, reached through MPlatform::GetCrypto.
#pragma once

#include <cstddef>
#include <cstdint>

namespace Vun {

class MCrypto {
public:
    enum Algorithm {
        kMD4Algorithm = 0,
        kMD5Algorithm = 1,
        kSHA1Algorithm = 2,
        kSHA224Algorithm = 3,
        kSHA256Algorithm = 4,
        kSHA384Algorithm = 5,
        kSHA512Algorithm = 6,
    };

    struct Data {
        const uint8_t* fBytes;
        size_t fLength;
    };

    // 16, 16, 20, 28, 32, 48, 64 by algorithm; 0 for any other index.
    virtual size_t GetDigestLength(int algorithm) const = 0;
    // digest holds GetDigestLength(algorithm) bytes.
    virtual void CalculateDigest(int algorithm, const Data& data, uint8_t* digest) const = 0;
    virtual void CalculateHMAC(int algorithm, const Data& key, const Data& data, uint8_t* digest) const = 0;

    // The digest length of an algorithm index.
    static size_t DigestLengthOf(int algorithm);

protected:
    ~MCrypto() = default;
};

} // namespace Vun
