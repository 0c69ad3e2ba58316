// kiv: writes, extracts and lists compiled-script archives.
//
//   kiv create ARCHIVE FILE...   add FILEs (by base name) to ARCHIVE
//   kiv extract DIR ARCHIVE      write every entry of ARCHIVE into DIR
//   kiv list ARCHIVE             print the size and name of every entry

#include <cstdio>
#include <cstring>

#include "Vun_Archive.h"

namespace {

int Usage() {
  fprintf(stderr,
          "usage: kiv create ARCHIVE FILE...\n"
          "       kiv extract DIR ARCHIVE\n"
          "       kiv list ARCHIVE\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return Usage();
  }
  const char* command = argv[1];
  if (strcmp(command, "create") == 0 && argc >= 4) {
    return Vun_ArchiveCreate(argv[2], argc - 3, argv + 3) ? 0 : 1;
  }
  if (strcmp(command, "extract") == 0 && argc == 4) {
    int errors = 0;
    Vun_ArchiveExtract(argv[2], argv[3], &errors);
    return errors == 0 ? 0 : 1;
  }
  if (strcmp(command, "list") == 0 && argc == 3) {
    return Vun_ArchiveList(argv[2]) ? 0 : 1;
  }
  return Usage();
}
