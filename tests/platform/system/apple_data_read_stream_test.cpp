// The in-memory read stream of the Linux platform.
#include "Vun_AppleDataReadStream.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Gives the bytes read as text, or "<end>" when Read returns null. The count starts at 99 so that
// a null result which leaves it untouched shows up as "<bad count>" instead of passing for the
// end.
std::string Take(Vun::AppleDataReadStream& stream, size_t count) {
    size_t actual = 99;
    const uint8_t* bytes = stream.Read(count, actual);
    if (!bytes) {
        return actual == 0 ? "<end>" : "<bad count>";
    }
    return std::string(reinterpret_cast<const char*>(bytes), actual);
}

TEST(AppleDataReadStream, ReadsAndSeeksWithinItsBytes) {
    Vun::AppleDataReadStream stream(std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'});
    EXPECT_EQ(stream.Size(), 5u);
    EXPECT_EQ(Take(stream, 2), "ab");
    // Ten bytes asked for with three left: a short read, not a failure.
    EXPECT_EQ(Take(stream, 10), "cde");
    EXPECT_EQ(Take(stream, 1), "<end>");
    stream.Seek(Vun::PlatformData::kSet, 1);
    EXPECT_EQ(Take(stream, 1), "b");
    stream.Seek(Vun::PlatformData::kCurrent, 2);
    EXPECT_EQ(Take(stream, 5), "e");
    // Reading "e" left the position at 5, so -3 gives 2, the index of "c".
    stream.Seek(Vun::PlatformData::kCurrent, -3);
    EXPECT_EQ(Take(stream, 1), "c");
    stream.Seek(Vun::PlatformData::kEnd, -4); // the offset is not used
    EXPECT_EQ(stream.GetPosition(), 5u);
    EXPECT_EQ(Take(stream, 1), "<end>");
    stream.Seek(7, 0); // unknown origin
    EXPECT_EQ(stream.GetPosition(), 5u);
    // Before the start: nothing to read, no access outside the bytes.
    stream.Seek(Vun::PlatformData::kSet, -1);
    EXPECT_EQ(Take(stream, 1), "<end>");
    // The -1 was kept, not raised to 0: -1 + 2 is 1, which reads "b"; from 0 it would be "c".
    stream.Seek(Vun::PlatformData::kCurrent, 2);
    EXPECT_EQ(Take(stream, 1), "b");
}

TEST(AppleDataReadStream, EmptyStreamAnswersNothing) {
    Vun::AppleDataReadStream stream({});
    EXPECT_EQ(Take(stream, 4), "<end>");
}

} // namespace
