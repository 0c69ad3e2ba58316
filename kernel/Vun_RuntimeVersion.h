// The runtime's version and build, as `system.getInfo` answers them and
// `kestro --version` prints them.
#pragma once

#define VUN_RUNTIME_VERSION "3.0.0"
#define VUN_RUNTIME_BUILD "2026.1"
