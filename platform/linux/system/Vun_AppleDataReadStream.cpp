#include "Vun_AppleDataReadStream.h"

namespace Vun {

const uint8_t* AppleDataReadStream::Read(size_t maxBytes, size_t& numBytesRead) {
    const uint64_t size = fBytes.size();
    if (fPosition >= size) {
        numBytesRead = 0;
        return nullptr;
    }
    const uint64_t left = size - fPosition;
    numBytesRead = static_cast<size_t>(left < maxBytes ? left : maxBytes);
    const uint8_t* bytes = fBytes.data() + fPosition;
    fPosition += numBytesRead;
    return bytes;
}

void AppleDataReadStream::Seek(int origin, long offset) {
    // The offset is a 32-bit signed value; positions before the start wrap
    // to far past the end, where reads answer nothing.
    const auto delta = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(offset)));
    switch (origin) {
        case kSet: fPosition = delta; break;
        case kCurrent: fPosition += delta; break;
        case kEnd: fPosition = fBytes.size(); break;
        default: break;
    }
}

} // namespace Vun
