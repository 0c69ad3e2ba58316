// Fuzzes the archive reader: parsing the index, resolving data records,
// lookups by name and the record cursor must stay inside the given bytes.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#include "Vun_Archive.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy, so that a read one byte past the end is reported.
  std::unique_ptr<uint8_t[]> bytes(new uint8_t[size]);
  if (size > 0) {
    memcpy(bytes.get(), data, size);
  }
  Vun::Archive archive(nullptr, bytes.get(), size);
  uint64_t sum = 0;
  for (uint64_t i = 0; i < archive.GetCount(); ++i) {
    const Vun::Archive::Entry& entry = archive.GetEntry(i);
    sum += strlen(entry.fName);
    const Vun::Archive::Entry* found = nullptr;
    if (archive.Find(entry.fName, &found) == Vun::Archive::LookupResult::kFound) {
      for (uint32_t k = 0; k < found->fSize; ++k) {
        sum += found->fData[k];
      }
    }
  }
  archive.Find("main.lu", nullptr);

  Vun::ArchiveCursor cursor(bytes.get(), size);
  uint32_t tag = 0, length = 0;
  for (int steps = 0; steps < 64 && cursor.ReadTag(&tag, &length); ++steps) {
    if (tag == Vun::Archive::kIndexTag) {
      uint32_t count = 0, type = 0, offset = 0;
      cursor.ReadWord(&count);
      for (uint32_t i = 0; i < count && i < 64; ++i) {
        if (!cursor.ReadWord(&type) || !cursor.ReadWord(&offset) || !cursor.SkipName()) {
          break;
        }
      }
    } else if (!cursor.Seek(length, true)) {
      break;
    }
  }
  return static_cast<int>(sum & 0);
}
