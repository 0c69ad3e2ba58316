// The camera's recordings: RGBA frames written as an MP4 that the video
// decoder reads back at its length; an unfinished file is not left behind.
#include "Vun_VideoDecoder.h"
#include "Vun_VideoFileWriter.h"

#include <gtest/gtest.h>

#include "image_files.h"

#include <cstdio>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(VideoFileWriter, FramesAtTheirTimesMakeAClipOfThatLength) {
    const std::string folder = ImageFiles::MakeTempDir();
    ASSERT_FALSE(folder.empty());
    const std::string path = folder + "/clip.mp4";
    Vun::VideoFileWriter writer;
    ASSERT_TRUE(writer.Open(path, 64, 48, 10));
    std::vector<uint8_t> red = ImageFiles::Picture(64, 48, 0xFF0000FFu).rgba;
    for (int i = 0; i < 25; ++i) {
        EXPECT_TRUE(writer.AddFrame(red, i / 10.0));
        EXPECT_TRUE(writer.AddFrame(red, i / 10.0 + 0.01)) << "a frame in the same slot is dropped";
    }
    EXPECT_FALSE(writer.AddFrame(std::vector<uint8_t>(16), 3.0)) << "too few pixels";
    ASSERT_TRUE(writer.Finish());
    EXPECT_EQ(Vun::VideoDecoder::ProbeDurationSeconds(path), 2);

    // A writer that never finished leaves no file; odd sizes are refused.
    const std::string dropped = folder + "/dropped.mp4";
    {
        Vun::VideoFileWriter unfinished;
        ASSERT_TRUE(unfinished.Open(dropped, 64, 48, 10));
        EXPECT_TRUE(unfinished.AddFrame(red, 0.0));
    }
    struct stat info;
    EXPECT_NE(0, stat(dropped.c_str(), &info));
    std::string error;
    Vun::VideoFileWriter odd;
    EXPECT_FALSE(odd.Open(folder + "/odd.mp4", 63, 48, 10, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(odd.Finish());
    std::remove(path.c_str());
    rmdir(folder.c_str());
}

} // namespace
