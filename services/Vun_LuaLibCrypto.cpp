/*
 * Gives Lua scripts message digests and HMACs over strings, computed by the platform's crypto
 * service. An algorithm travels as a light userdata: Open publishes addresses inside one constant
 * array, and both functions turn such an address back into an index. The service reports the
 * digest length, which sizes the buffer it then fills, and the result goes back as raw bytes or
 * hexadecimal.
 */
#include "Vun_LuaLibCrypto.h"

#include "KestroLuaLog.h"
#include "Vun_LuaContext.h"
#include "Vun_MCrypto.h"
#include "Vun_MPlatform.h"

#include "lua.h"
#include "lauxlib.h"

#include <string>

namespace Vun {

namespace {

// crypto.md4 ... crypto.sha512 point at bytes 0 to 6: the byte's position is
// the algorithm's index.
const char kAlgorithms[] = "0123456";
// The order must follow the indices the crypto service uses, because Open pairs entry i with byte
// i: sha256 is entry 4 and reaches the service as 4.
const char* const kAlgorithmNames[] = {"md4", "md5", "sha1", "sha224", "sha256", "sha384", "sha512"};
static_assert(sizeof(kAlgorithms) - 1 == sizeof(kAlgorithmNames) / sizeof(kAlgorithmNames[0]),
              "one byte per algorithm constant");

// The algorithm index of the constant at index; -1 for any other value.
int ToAlgorithm(lua_State* L, int index) {
    if (!lua_islightuserdata(L, index)) {
        return -1;
    }
    const char* p = static_cast<const char*>(lua_touserdata(L, index));
    // The - 1 keeps the terminating zero out of the range, so the offsets run from 0 to 6.
    if (p < kAlgorithms || p >= kAlgorithms + sizeof(kAlgorithms) - 1) {
        return -1;
    }
    return static_cast<int>(p - kAlgorithms);
}

const MCrypto* CryptoOf(lua_State* L) {
    const MPlatform* platform = LuaContext::GetPlatform(L);
    return platform != nullptr ? &platform->GetCrypto() : nullptr;
}

// The digest's bytes as they are, or as lowercase hexadecimal.
int PushResult(lua_State* L, const std::string& bytes, bool raw) {
    if (raw) {
        lua_pushlstring(L, bytes.data(), bytes.size());
        return 1;
    }
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    // unsigned char keeps bytes above 0x7f from becoming negative indexes; 0xaf gives 10 and 15,
    // written as "af".
    for (unsigned char c : bytes) {
        hex.push_back(kDigits[c >> 4]);
        hex.push_back(kDigits[c & 0xf]);
    }
    lua_pushlstring(L, hex.data(), hex.size());
    return 1;
}

// The view points into the Lua string, so it holds only while that value stays on the stack. The
// explicit length lets zero bytes through.
MCrypto::Data DataAt(lua_State* L, int index) {
    size_t length = 0;
    const char* bytes = luaL_checklstring(L, index, &length);
    return MCrypto::Data{reinterpret_cast<const uint8_t*>(bytes), length};
}

// crypto.digest( algorithm, data [, raw] )
int digest(lua_State* L) {
    const MCrypto::Data data = DataAt(L, 2);
    const int algorithm = ToAlgorithm(L, 1);
    const MCrypto* crypto = CryptoOf(L);
    const size_t length = (crypto != nullptr && algorithm >= 0) ? crypto->GetDigestLength(algorithm) : 0;
    // Zero covers a missing platform, a value that is no constant and an algorithm the service has
    // no length for.
    if (length == 0) {
        KestroLuaError(L, "crypto.digest() unknown message digest algorithm. No bytes returned");
        return 0;
    }
    std::string bytes(length, '\0');
    crypto->CalculateDigest(algorithm, data, reinterpret_cast<uint8_t*>(bytes.data()));
    return PushResult(L, bytes, lua_toboolean(L, 3));
}

// crypto.hmac( algorithm, data, key [, raw] )
int hmac(lua_State* L) {
    const MCrypto::Data data = DataAt(L, 2);
    const MCrypto::Data key = DataAt(L, 3);
    const int algorithm = ToAlgorithm(L, 1);
    const MCrypto* crypto = CryptoOf(L);
    const size_t length = (crypto != nullptr && algorithm >= 0) ? crypto->GetDigestLength(algorithm) : 0;
    if (length == 0) {
        KestroLuaError(L, "crypto.hmac() unknown HMAC digest algorithm. No bytes returned");
        return 0;
    }
    std::string bytes(length, '\0');
    // The service takes the key before the data, the reverse of the Lua argument order.
    crypto->CalculateHMAC(algorithm, key, data, reinterpret_cast<uint8_t*>(bytes.data()));
    return PushResult(L, bytes, lua_toboolean(L, 4));
}

} // namespace

int LuaLibCrypto::Open(lua_State* L) {
    static const luaL_Reg kFunctions[] = {
        {"digest", digest},
        {"hmac", hmac},
        {nullptr, nullptr},
    };
    luaL_register(L, "crypto", kFunctions);
    for (size_t i = 0; i < sizeof(kAlgorithms) - 1; ++i) {
        lua_pushlightuserdata(L, const_cast<char*>(&kAlgorithms[i]));
        lua_setfield(L, -2, kAlgorithmNames[i]);
    }
    return 1;
}

} // namespace Vun
