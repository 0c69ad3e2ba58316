// Writes this game's compressed sounds: a 250 ms tone as .m4a, .aac (AAC)
// and .caf (IMA4).
//
//   c++ -std=c++17 -I../../support make_sounds.cpp -o /tmp/make_sounds \
//       $(pkg-config --cflags --libs libavformat libavcodec libavutil) && /tmp/make_sounds
#include <cstdio>

#include "aac_files.h"

int main() {
    const struct {
        const char* file;
        const char* container;
        double hz;
    } sounds[] = {{"tone.m4a", "ipod", 440.0}, {"tone.aac", "adts", 660.0}, {"tone.caf", "caf", 880.0}};
    for (const auto& sound : sounds) {
        if (!AacFiles::WriteTone(sound.file, sound.container, 0.25, sound.hz)) {
            std::fprintf(stderr, "could not write %s\n", sound.file);
            return 1;
        }
    }
    return 0;
}
