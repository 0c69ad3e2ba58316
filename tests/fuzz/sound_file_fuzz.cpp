// Fuzzes the opening and decoding of sound files as audio.loadSound and
// audio.loadStream do it (libsndfile first, FFmpeg's libraries for what it
// cannot read): any bytes either give a source of one or two channels at a
// rate the mixer plays, whose samples read and seek inside their buffers, or
// are refused with a message. The decoders take a path, so each input is
// written to a file of this process first.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Vun_AudioDecoder.h"
#include "Vun_VideoSound.h"

namespace {

// Enough to pass several packets of any format; a whole decode of a long
// file is what the mixer's size limit is for, not this.
constexpr size_t kMaxFrames = size_t(1) << 16;
constexpr size_t kPiece = 1024;

std::string gPath;

size_t ReadSome(Vun::AudioSampleSource& source, std::vector<int16_t>& buffer, size_t limit) {
  size_t total = 0;
  while (total < limit) {
    const size_t got = source.Read(buffer.data(), kPiece);
    if (got == 0) {
      break;
    }
    if (got > kPiece) {
      abort();
    }
    total += got;
  }
  return total;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  gPath = "/tmp/kestro_sound_fuzz_" + std::to_string(getpid());
  Vun::SetSoundFileFallback(&Vun::OpenMediaSoundFile);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = fopen(gPath.c_str(), "wb");
  if (!file) {
    return 0;
  }
  if (size > 0 && fwrite(data, 1, size, file) != size) {
    fclose(file);
    return 0;
  }
  fclose(file);

  std::string error;
  std::unique_ptr<Vun::AudioSampleSource> source = Vun::OpenSoundFile(gPath.c_str(), &error);
  if (!source) {
    unlink(gPath.c_str());
    return 0;
  }
  const int channels = source->GetChannels();
  const int rate = source->GetSampleRate();
  if ((channels != 1 && channels != 2) || rate < Vun::kMinSoundFileRate || rate > Vun::kMaxSoundFileRate) {
    abort();
  }
  std::vector<int16_t> buffer(kPiece * 2);
  const size_t read = ReadSome(*source, buffer, kMaxFrames);
  const int64_t count = source->GetFrameCount();
  source->Seek(0);
  ReadSome(*source, buffer, kPiece * 4);
  source->Seek(static_cast<int64_t>(read / 2));
  ReadSome(*source, buffer, kPiece * 4);
  if (count > 0) {
    source->Seek(count + 100);
    ReadSome(*source, buffer, kPiece * 4);
  }
  unlink(gPath.c_str());
  return 0;
}
