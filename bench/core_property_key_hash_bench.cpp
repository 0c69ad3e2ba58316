/*
 * Times building a PropertyKeyHash over a fixed list of display-object keys, and separately
 * looking names up in one already built, with hits and misses mixed.
 */
#include <benchmark/benchmark.h>

#include "Vun_PropertyKeyHash.h"

namespace {

// Holds 35 names, a number both constructor calls below write out by hand, so adding or removing a
// key means changing them too.
const char* const kKeys[] = {
    "translate",     "scale",          "rotate",          "getParent",     "setReferencePoint", "removeSelf",
    "localToContent", "contentToLocal", "stageBounds#",   "stageWidth#",   "stageHeight#",      "numChildren#",
    "length#",       "isVisible",      "isHitTestable",   "alpha",         "parent",            "stage",
    "x",             "y",              "anchorX",         "anchorY",       "contentBounds",     "contentWidth",
    "contentHeight", "toFront",        "toBack",          "setMask",       "maskX",             "maskY",
    "maskScaleX",    "maskScaleY",     "maskRotation",    "isHitTestMasked", "_setHasListener",
};

void BM_PropertyKeyHashBuild(benchmark::State& state) {
  for (auto _ : state) {
    Vun::PropertyKeyHash hash(nullptr, kKeys, 35, 35, 33, 15, __FILE__, __LINE__);
    benchmark::DoNotOptimize(hash.GetSlotCount());
  }
}
BENCHMARK(BM_PropertyKeyHashBuild);

void BM_PropertyKeyHashLookup(benchmark::State& state) {
  // Static, so the hash is built once, outside the timed loop, however often the library calls
  // this function.
  static const Vun::PropertyKeyHash hash(nullptr, kKeys, 35, 35, 33, 15, __FILE__, __LINE__);
  // Four hits and two misses: "fill" and "rotation" are not keys, though "rotate" is.
  const char* names[] = {"x", "alpha", "isHitTestMasked", "fill", "contentBounds", "rotation"};
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(hash.Lookup(names[i++ % 6]));
  }
}
BENCHMARK(BM_PropertyKeyHashLookup);

}  // namespace
