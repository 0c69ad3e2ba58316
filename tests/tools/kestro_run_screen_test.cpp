// `kestro run --size WxH --screenshot FILE`: the headless screen's size and a
// PNG of the last frame, for the example game and a small game of our own.

#include <gtest/gtest.h>

#ifdef KESTRO_TOOL

#include "Vun_File.h"
#include "Vun_LinuxImageDecoder.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

// Runs the built command-line tool through the shell and checks it by exit status and by the
// pixels of the PNG it writes. Each test puts its game or its screenshot in a temporary folder,
// runs the tool to completion, then loads the picture and compares single pixels with exact
// colours. The run must have succeeded before the picture is loaded, and the load before a pixel
// is read.
int Kestro(const std::string& arguments)
{
    // The arguments reach the shell unquoted, so spaces split them and a path must hold no shell
    // characters.
    const std::string command = std::string(KESTRO_TOOL) + " " + arguments + " >/dev/null 2>&1";
    const int status = std::system(command.c_str());
    // A tool ended by a signal gives -1, which matches none of the expected statuses 0, 1 and 2.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Picture {
    Vun::LinuxDecodedImage image;
    bool Load(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A file that is missing or empty leaves no bytes and fails here, before the decoder is
        // called.
        return !bytes.empty() && Vun_LinuxDecodeImage(bytes.data(), bytes.size(), image);
    }
    // r, g, b as "r,g,b"
    std::string At(uint32_t x, uint32_t y) const
    {
        // Four bytes per pixel, rows without padding: in a picture 64 wide, (48, 48) starts at
        // byte (48 * 64 + 48) * 4 = 12480. Nothing checks the range, so callers keep x and y
        // inside the picture.
        const uint8_t* p = image.pixels + (static_cast<size_t>(y) * image.width + x) * 4;
        return std::to_string(p[0]) + "," + std::to_string(p[1]) + "," + std::to_string(p[2]);
    }
};

class Folder {
public:
    Folder() : fPath(Vun_MakeTempDirectory("/tmp/kestro-screen-test-XXXXXX")) {}
    ~Folder() { Vun_DeleteDirectory(fPath.c_str()); }
    void Write(const char* name, const std::string& text) const
    {
        const std::string path = fPath + "/" + name;
        Vun_WriteFile(path.c_str(), text.data(), static_cast<int32_t>(text.size()));
    }
    std::string fPath;
};

TEST(KestroRunScreen, ScreenshotOfTheLastFrameAtTheGivenSize)
{
    Folder game;
    game.Write("config.lua", "application = { content = { width = 32, height = 48, scale = 'letterbox' } }");
    game.Write("main.lua", R"lua(
        display.setDefault("background", 1, 0, 0)
        local square = display.newRect(16, 24, 8, 8)
        square:setFillColor(0, 1, 0)
        -- Moves once per frame: the last frame has it at the right edge.
        Runtime:addEventListener("enterFrame", function(e) square.x = 4 + 4 * e.frame end)
    )lua");
    Folder out;
    const std::string shot = out.fPath + "/shot.png";
    ASSERT_EQ(0, Kestro("run " + game.fPath + " --headless --frames 6 --size 64x96 --screenshot " + shot));
    Picture picture;
    ASSERT_TRUE(picture.Load(shot));
    ASSERT_EQ(picture.image.width, 64u);
    ASSERT_EQ(picture.image.height, 96u);
    EXPECT_EQ(picture.At(2, 2), "255,0,0");
    // Frame 5 (the sixth): x = 24 content units, 48 pixels.
    EXPECT_EQ(picture.At(48, 48), "0,255,0");
    // Pixel 8 is content x = 4, the square's centre in frame 0; red here shows that it has moved
    // on.
    EXPECT_EQ(picture.At(8, 48), "255,0,0");
}

TEST(KestroRunScreen, ExampleGameDrawsItsScene)
{
    Folder out;
    const std::string shot = out.fPath + "/hello.png";
    ASSERT_EQ(0, Kestro(std::string("run ") + KESTRO_EXAMPLES + "/hello --headless --frames 30 --size 320x480"
                        " --screenshot " + shot));
    Picture picture;
    ASSERT_TRUE(picture.Load(shot));
    ASSERT_EQ(picture.image.width, 320u);
    EXPECT_EQ(picture.At(40, 54), "242,140,51");    // the title bar
    int white = 0;                                   // the letters of its title
    for (int x = 60; x < 260; ++x) {
        // Only pure white counts, so blended edge pixels of the letters are left out.
        white += picture.At(x, 54) == "255,255,255" ? 1 : 0;
    }
    EXPECT_GT(white, 10);
    EXPECT_EQ(picture.At(160, 236), "252,216,63");  // the star
    EXPECT_EQ(picture.At(2, 2), "17,22,40");        // the background
}

TEST(KestroRunScreen, MalformedOptions)
{
    Folder game;
    game.Write("main.lua", "print('hi')");
    // The game itself is valid, so status 2 comes from the option alone: a missing value, a zero
    // width or a malformed size.
    for (const char* options : {"--size", "--size 0x10", "--size 10", "--size 10x", "--size ax4", "--screenshot"}) {
        EXPECT_EQ(2, Kestro("run " + game.fPath + " --headless --frames 2 " + options)) << options;
    }
    // A screenshot that cannot be written fails the run.
    EXPECT_EQ(1, Kestro("run " + game.fPath + " --headless --frames 2 --screenshot /nonexistent/dir/x.png"));
}

} // namespace

#endif
