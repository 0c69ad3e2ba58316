// kestro: the game developer's command.
//
//   kestro build [--strip] SRC OUT   compile the game folder SRC into OUT
//   kestro run DIR ...     run a game folder or bundle (Vun_GameRunner.h)
//   kestro --version       print the runtime's version

#include <cstdio>
#include <cstring>

#include "Vun_GameBuilder.h"
#include "Vun_GameRunner.h"

// The system's message bus library, which SDL's video starts, keeps a buffer
// for the life of the process; builds with the leak checker are told so.
// Fontconfig, driven by Pango's font map (which matches fonts on worker
// threads), now and then leaves one font pattern unreleased at exit under
// load: about one run in three hundred of a test that only draws text. The
// library keeps no frame pointers, so its own frame is all the report has.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libdbus-1.so\n"
         "leak:libfontconfig.so.1\n";
}

namespace {

// Both commands with every option: on standard output when asked for with
// --help, on standard error after a mistake.
int Usage(FILE* out = stderr) {
  fprintf(out, "usage: kestro build [--strip] SRC OUT\n"
               "       %s\n"
               "       kestro --version\n",
          Vun_RunUsage());
  return out == stderr ? 2 : 0;
}

}  // namespace

// Nothing is set up before the arguments are read: asking for the usage or
// the version costs no more than starting the process.
int main(int argc, char** argv) {
  if (argc < 2) {
    return Usage();
  }
  if (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0) {
    return Usage(stdout);
  }
  if (strcmp(argv[1], "--version") == 0) {
    return Vun_PrintVersion();
  }
  if (strcmp(argv[1], "build") == 0 && argc == 4) {
    return Vun_BuildGame(argv[2], argv[3]);
  }
  if (strcmp(argv[1], "build") == 0 && argc == 5 && strcmp(argv[2], "--strip") == 0) {
    return Vun_BuildGame(argv[3], argv[4], true);
  }
  if (strcmp(argv[1], "run") == 0) {
    return Vun_RunGame(argc - 2, argv + 2);
  }
  if (argv[1][0] == '-') {
    fprintf(stderr, "kestro: unknown option %s\n", argv[1]);
  } else if (strcmp(argv[1], "build") != 0) {
    fprintf(stderr, "kestro: unknown command %s\n", argv[1]);
  }
  return Usage();
}
