// The byte encoding of the files the key-value store and the record
// databases keep: counts and lengths as four bytes, least significant first,
// and byte strings as their length and then the bytes. The readers move at
// past what they read and answer false when the input ends too soon.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Kestro {

inline void PutCount(std::string& out, uint32_t n) {
    for (int i = 0; i < 4; ++i) {
        out.push_back(static_cast<char>((n >> (8 * i)) & 0xff));
    }
}

inline bool GetCount(const std::string& in, size_t& at, uint32_t& n) {
    if (in.size() - at < 4) {
        return false;
    }
    n = 0;
    for (int i = 0; i < 4; ++i) {
        n |= static_cast<uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    }
    at += 4;
    return true;
}

inline void PutBytes(std::string& out, const void* bytes, size_t length) {
    PutCount(out, static_cast<uint32_t>(length));
    out.append(static_cast<const char*>(bytes), length);
}

inline void PutBytes(std::string& out, const std::string& bytes) {
    PutBytes(out, bytes.data(), bytes.size());
}

inline bool GetBytes(const std::string& in, size_t& at, std::string& bytes) {
    uint32_t length = 0;
    if (!GetCount(in, at, length) || in.size() - at < length) {
        return false;
    }
    bytes.assign(in, at, length);
    at += length;
    return true;
}

} // namespace Kestro
