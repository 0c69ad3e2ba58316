#include "Vun_RunScreen.h"

#include "Vun_GLApi.h"
#include "Vun_HostView.h"
#include "Vun_LinuxBitmapWriter.h"
#include "Vun_MHost.h"

#include <cstdio>
#include <dlfcn.h>
#include <link.h>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr long kMaxSide = 16384;

struct ArmedScreenshot {
    std::string path;
    int width = 0;
    int height = 0;
    bool armed = false;
    bool atExitRegistered = false;
};

ArmedScreenshot& Armed()
{
    static ArmedScreenshot* sArmed = new ArmedScreenshot(); // outlives every exit handler
    return *sArmed;
}

// GL is no longer safe to use while the process exits (the driver cleans up
// before this runs), so a game that ends the process itself gets a note
// instead of a screenshot.
void NoteMissedScreenshot()
{
    if (Armed().armed)
    {
        std::fprintf(stderr, "kestro run: the game ended the run before the screenshot; run fewer --frames\n");
    }
}

} // namespace

void Vun_ArmScreenshot(const char* path, int width, int height)
{
    ArmedScreenshot& armed = Armed();
    armed.path = path ? path : "";
    armed.width = width;
    armed.height = height;
    armed.armed = path != nullptr;
    if (armed.armed && !armed.atExitRegistered)
    {
        armed.atExitRegistered = true;
        std::atexit(NoteMissedScreenshot);
    }
}

void Vun_DisarmScreenshot()
{
    Armed().armed = false;
}

bool Vun_TakeScreenshot()
{
    ArmedScreenshot& armed = Armed();
    if (!armed.armed)
    {
        return true;
    }
    armed.armed = false;
    return Vun_WriteScreenshot(armed.path.c_str(), armed.width, armed.height);
}

bool Vun_ParseScreenSize(const char* text, int* width, int* height)
{
    if (!text)
    {
        return false;
    }
    char* end = nullptr;
    const long w = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X'))
    {
        return false;
    }
    const char* rest = end + 1;
    const long h = std::strtol(rest, &end, 10);
    if (end == rest || *end || w < 1 || h < 1 || w > kMaxSide || h > kMaxSide)
    {
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

int Vun_ParseRunScreenOption(int argc, char** argv, int& i, Vun_RunScreenOptions& options)
{
    const char* argument = argv[i];
    if (0 == std::strcmp(argument, "--size"))
    {
        if (i + 1 >= argc || !Vun_ParseScreenSize(argv[i + 1], &options.width, &options.height))
        {
            std::fprintf(stderr, "kestro run: --size needs WIDTHxHEIGHT in pixels, e.g. 320x480\n");
            return -1;
        }
        ++i;
        return 1;
    }
    if (0 == std::strcmp(argument, "--screenshot"))
    {
        if (i + 1 >= argc || !argv[i + 1][0])
        {
            std::fprintf(stderr, "kestro run: --screenshot needs a file name\n");
            return -1;
        }
        options.screenshot = argv[++i];
        return 1;
    }
    return 0;
}

void Vun_ApplyRunScreenSize(const Vun_RunScreenOptions& options, Vun::HostScreen& screen)
{
    if (options.width > 0 && options.height > 0)
    {
        screen.fWidth = static_cast<float>(options.width);
        screen.fHeight = static_cast<float>(options.height);
        screen.fScale = 1.0f;
    }
}

bool Vun_WriteScreenshot(const char* path, int width, int height)
{
    if (!Vun::HostGLContext::GetCurrent() || !Vun::GLGetApi() || width <= 0 || height <= 0)
    {
        std::fprintf(stderr, "kestro run: no screen to take a screenshot of\n");
        return false;
    }
    Vun::LinuxUprightImage image;
    image.width = static_cast<uint32_t>(width);
    image.height = static_cast<uint32_t>(height);
    image.rgba.resize(static_cast<size_t>(width) * height * 4);
    const Vun::GLApi& gl = Vun::GL();
    gl.Finish();
    gl.PixelStorei(GL_PACK_ALIGNMENT, 1);
    gl.ReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, image.rgba.data());
    // GL gives the bottom row first.
    const size_t row = static_cast<size_t>(width) * 4;
    std::string swap(row, '\0');
    for (int y = 0; y < height / 2; ++y)
    {
        uint8_t* top = &image.rgba[row * y];
        uint8_t* bottom = &image.rgba[row * (height - 1 - y)];
        std::memcpy(swap.data(), top, row);
        std::memcpy(top, bottom, row);
        std::memcpy(bottom, swap.data(), row);
    }
    // The frame is opaque whatever its alpha says.
    for (size_t i = 3; i < image.rgba.size(); i += 4)
    {
        image.rgba[i] = 255;
    }
    std::string error;
    if (!Vun::Vun_LinuxWritePNG(image, path, error))
    {
        std::fprintf(stderr, "kestro run: could not write the screenshot: %s\n", error.c_str());
        return false;
    }
    return true;
}

namespace {

int PinDriver(struct dl_phdr_info* info, size_t, void*)
{
    const char* name = info->dlpi_name;
    // The driver, and the EGL vendor library holding the display (which the
    // EGL dispatcher unloads as the process ends, once WebKit or FFmpeg no
    // longer keep it loaded from the start).
    if (name && (std::strstr(name, "_dri.so") || std::strstr(name, "/libEGL_")))
    {
        // Loaded already: this only marks it never to be unloaded.
        dlopen(name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
    }
    return 0;
}

} // namespace

void Vun_PinGLDriver()
{
    dl_iterate_phdr(PinDriver, nullptr);
}
