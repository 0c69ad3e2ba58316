// Writes this game's slow.m4a: 100 samples of ALAC at a sample rate of 1 Hz.
//
//   c++ -std=c++17 -I../../support make_sounds.cpp -o /tmp/make_sounds \
//       $(pkg-config --cflags --libs libavformat libavcodec libavutil) && /tmp/make_sounds
#include <cstdio>

#include "aac_files.h"

int main() {
    if (!AacFiles::WriteLosslessTone("slow.m4a", "ipod", "alac", 100.0, 0.1, 1)) {
        std::fprintf(stderr, "could not write slow.m4a\n");
        return 1;
    }
    return 0;
}
