// The widget theme images that the engine's build draws (the five theme
// sheets and the three masks), compiled into the game tools so that
// `kestro build` and `kestro run` can put them beside every game.
#pragma once

#include <cstddef>

struct Vun_ThemeResource
{
    const char *fName;              // "widget_theme_ios7.png"
    const unsigned char *fBytes;    // the PNG file
    size_t fSize;
};

// The images, ended by a row whose name is null.
const Vun_ThemeResource *Vun_ThemeResources();
