// Writes this game's sounds: 250 ms tones at 8000 Hz, as ALAC in an .m4a and
// as 16-bit PCM in a .mov.
//
//   c++ -std=c++17 -I../../support make_sounds.cpp -o /tmp/make_sounds \
//       $(pkg-config --cflags --libs libavformat libavcodec libavutil) && /tmp/make_sounds
#include <cstdio>

#include "aac_files.h"

int main() {
    if (!AacFiles::WriteLosslessTone("alac.m4a", "ipod", "alac", 0.25, 440.0, 8000) ||
        !AacFiles::WriteEncodedTone("pcm.mov", "mov", AV_CODEC_ID_PCM_S16LE, AV_SAMPLE_FMT_S16, 0.25, 440.0, 8000)) {
        std::fprintf(stderr, "could not write the sounds\n");
        return 1;
    }
    return 0;
}
