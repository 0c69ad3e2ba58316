// A readable byte stream over bytes held in memory (a file read whole, a
// downloaded body), for the Lua side's PlatformData reader.
#pragma once

#include "Vun_PlatformData.h"

#include <cstdint>
#include <vector>

namespace Vun {

class AppleDataReadStream : public PlatformData {
public:
    explicit AppleDataReadStream(std::vector<uint8_t> bytes) : fBytes(std::move(bytes)), fPosition(0) {}

    // The answer points into the stream's own bytes.
    const uint8_t* Read(size_t maxBytes, size_t& numBytesRead) override;
    // kSet moves to offset, kCurrent moves by offset, kEnd moves to the end
    // (the offset is not used); other origins do nothing.
    void Seek(int origin, long offset) override;
    size_t Size() const override { return fBytes.size(); }

    uint64_t GetPosition() const { return fPosition; }

private:
    std::vector<uint8_t> fBytes;
    uint64_t fPosition;
};

} // namespace Vun
