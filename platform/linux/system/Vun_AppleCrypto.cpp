/*
 * Computes digests and HMACs with OpenSSL, where an algorithm's index selects both its name in the
 * table and its slot among the fetched digests, so the two must stay in the same order. The public
 * calls all go through Digest, which checks the index and has Load set up the context, the
 * providers and the digests once. These are shared by later calls and released in the destructor.
 */
#include "Vun_AppleCrypto.h"

#include "Vun_Log.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

namespace Vun {

namespace {

// OpenSSL's names of the algorithms, by algorithm index.
const char* const kDigestNames[] = {"MD4", "MD5", "SHA1", "SHA224", "SHA256", "SHA384", "SHA512"};

// OpenSSL wants a pointer even for empty input.
const unsigned char kNoBytes[1] = {0};

const unsigned char* BytesOf(const MCrypto::Data& data) {
    return data.fBytes != nullptr ? data.fBytes : kNoBytes;
}

} // namespace

// Released in the reverse order of Load: digests, then providers, then the context they were
// loaded into. Load may never have run, in which case every pointer is still null.
AppleCrypto::~AppleCrypto() {
    for (EVP_MD*& digest : fDigests) {
        EVP_MD_free(digest);
        digest = nullptr;
    }
    if (fLegacyProvider != nullptr) {
        OSSL_PROVIDER_unload(fLegacyProvider);
    }
    if (fDefaultProvider != nullptr) {
        OSSL_PROVIDER_unload(fDefaultProvider);
    }
    OSSL_LIB_CTX_free(fContext);
}

void AppleCrypto::Load() const {
    // Threads that arrive during the first call wait until it is done. A failed load also counts
    // as done and is not tried again.
    std::call_once(fLoaded, [this]() {
        fContext = OSSL_LIB_CTX_new();
        if (fContext == nullptr) {
            Vun_LogPrintf("WARNING: no digests: OpenSSL could not make a library context");
            return;
        }
        // Loading a provider explicitly turns off the automatic default one,
        // so both are named.
        fDefaultProvider = OSSL_PROVIDER_load(fContext, "default");
        fLegacyProvider = OSSL_PROVIDER_load(fContext, "legacy");
        for (int i = 0; i < kAlgorithmCount; ++i) {
            // A failed fetch leaves null in its own slot only, so a missing MD4 does not affect
            // SHA256.
            fDigests[i] = EVP_MD_fetch(fContext, kDigestNames[i], nullptr);
        }
    });
}

const EVP_MD* AppleCrypto::Digest(int algorithm) const {
    // Checked before Load, so a bad index neither reads past the array nor sets up OpenSSL.
    if (algorithm < 0 || algorithm >= kAlgorithmCount) {
        return nullptr;
    }
    Load();
    return fDigests[algorithm];
}

size_t AppleCrypto::GetDigestLength(int algorithm) const {
    return Digest(algorithm) != nullptr ? DigestLengthOf(algorithm) : 0;
}

void AppleCrypto::CalculateDigest(int algorithm, const Data& data, uint8_t* digest) const {
    const EVP_MD* md = Digest(algorithm);
    if (md == nullptr) {
        return;
    }
    unsigned int length = 0;
    // The caller's buffer must hold the whole digest, for example 32 bytes for SHA256; its size is
    // not passed in.
    if (!EVP_Digest(BytesOf(data), data.fLength, digest, &length, md, nullptr)) {
        Vun_LogPrintf("WARNING: the %s digest failed", kDigestNames[algorithm]);
    }
}

void AppleCrypto::CalculateHMAC(int algorithm, const Data& key, const Data& data, uint8_t* digest) const {
    const EVP_MD* md = Digest(algorithm);
    if (md == nullptr) {
        return;
    }
    size_t length = 0;
    // This call takes the digest by name and looks it up in fContext, where the legacy provider
    // was loaded. The fetched md only shows that the algorithm can be had.
    if (!EVP_Q_mac(fContext, "HMAC", nullptr, kDigestNames[algorithm], nullptr, BytesOf(key), key.fLength,
                   BytesOf(data), data.fLength, digest, DigestLengthOf(algorithm), &length)) {
        Vun_LogPrintf("WARNING: the %s HMAC failed", kDigestNames[algorithm]);
    }
}

} // namespace Vun
