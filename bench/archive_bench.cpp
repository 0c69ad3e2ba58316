// Archive lookups are a linear scan of the index with names compared in
// place; this measures opening (index parse) and lookups for a game-sized
// archive.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "Vun_Archive.h"

namespace {

std::vector<uint8_t> MakeArchive(int count) {
  std::vector<uint8_t> b{'v', 'i', 'k', 0x01};
  // Appends w low byte first, whatever the host's byte order.
  auto word = [&](uint32_t w) {
    for (int i = 0; i < 4; ++i) {
      b.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
  };
  std::vector<std::string> names;
  // The index length is written before the entries, so it is summed here: 4 for the count word,
  // then each entry's three words and padded name. "module.number0.lu" has 17 characters and pads
  // to 20, so it adds 16 + 16 = 32.
  uint32_t length = 4;
  for (int i = 0; i < count; ++i) {
    names.push_back("module.number" + std::to_string(i) + ".lu");
    length += 16 + (static_cast<uint32_t>(names.back().size()) & ~3u);
  }
  word(1);
  word(length);
  word(static_cast<uint32_t>(count));
  for (const std::string& name : names) {
    word(1);
    word(0xFFFFFFFFu);
    word(static_cast<uint32_t>(name.size()));
    b.insert(b.end(), name.begin(), name.end());
    // Zero-fills to the next multiple of four above the name's size, so at least one zero always
    // follows: 17 becomes 20, 20 becomes 24. The sum in length relies on this.
    b.resize(b.size() + ((name.size() + 4) & ~size_t{3}) - name.size(), 0);
  }
  for (int i = 0; i < count; ++i) {
    word(2);
    // 260 is the 256 payload bytes plus the size word before them.
    word(260);
    word(256);
    b.resize(b.size() + 256, 0x5A);
  }
  word(0xFFFFFFFFu);
  word(0);
  return b;
}

void BM_ArchiveOpen(benchmark::State& state) {
  std::vector<uint8_t> bytes = MakeArchive(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    Vun::Archive archive(nullptr, bytes.data(), bytes.size());
    benchmark::DoNotOptimize(archive.GetCount());
  }
}
BENCHMARK(BM_ArchiveOpen)->Arg(16)->Arg(256)->Arg(2048);

void BM_ArchiveFindLast(benchmark::State& state) {
  int count = static_cast<int>(state.range(0));
  std::vector<uint8_t> bytes = MakeArchive(count);
  Vun::Archive archive(nullptr, bytes.data(), bytes.size());
  // The last name added makes the scan pass all the others.
  std::string name = "module.number" + std::to_string(count - 1) + ".lu";
  for (auto _ : state) {
    const Vun::Archive::Entry* entry = nullptr;
    benchmark::DoNotOptimize(archive.Find(name.c_str(), &entry));
  }
}
BENCHMARK(BM_ArchiveFindLast)->Arg(16)->Arg(256)->Arg(2048);

}  // namespace
