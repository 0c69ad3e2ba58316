// Message digests and HMACs over OpenSSL's libcrypto. MD4 lives in OpenSSL's
// legacy provider, which is loaded into a library context of this object's
// own: loading it into the default context would make every other user of
// libcrypto in the process accept the legacy algorithms too.
#pragma once

#include "Vun_MCrypto.h"

#include <mutex>

typedef struct ossl_lib_ctx_st OSSL_LIB_CTX;
typedef struct ossl_provider_st OSSL_PROVIDER;
typedef struct evp_md_st EVP_MD;

namespace Vun {

class AppleCrypto : public MCrypto {
public:
    AppleCrypto() = default;
    ~AppleCrypto();
    AppleCrypto(const AppleCrypto&) = delete;
    AppleCrypto& operator=(const AppleCrypto&) = delete;

    // 0 for an unknown algorithm, and for MD4 when the legacy provider
    // cannot be loaded: the algorithm is then as good as unknown.
    size_t GetDigestLength(int algorithm) const override;
    // Write nothing for an algorithm whose length is 0.
    void CalculateDigest(int algorithm, const Data& data, uint8_t* digest) const override;
    // The HMAC of RFC 2104 for every algorithm, MD4 included.
    void CalculateHMAC(int algorithm, const Data& key, const Data& data, uint8_t* digest) const override;

private:
    static constexpr int kAlgorithmCount = 7;

    // The digest of the algorithm, fetched on first use; null when the
    // algorithm is unknown or its provider is missing.
    const EVP_MD* Digest(int algorithm) const;
    void Load() const;

    mutable std::once_flag fLoaded;
    mutable OSSL_LIB_CTX* fContext = nullptr;
    mutable OSSL_PROVIDER* fDefaultProvider = nullptr;
    mutable OSSL_PROVIDER* fLegacyProvider = nullptr;
    mutable EVP_MD* fDigests[kAlgorithmCount] = {};
};

} // namespace Vun
