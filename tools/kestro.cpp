// kestro: the game developer's command.
//
//   kestro build SRC OUT   compile the game folder SRC into OUT

#include <cstdio>
#include <cstring>

#include "Vun_GameBuilder.h"

namespace {

int Usage() {
  fprintf(stderr, "usage: kestro build SRC OUT\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    return Usage();
  }
  if (strcmp(argv[1], "build") == 0 && argc == 4) {
    return Vun_BuildGame(argv[2], argv[3]);
  }
  return Usage();
}
