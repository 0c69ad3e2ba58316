/*
 * Checks a hash that turns a property name into its position in a fixed key list and answers -1
 * for names not listed. The constructor takes the list and its settings, and Lookup and GetKey are
 * then tested against that list. A key may end in a punctuation mark, which is not part of its
 * name, so Unmarked strips it to get the expected text. Lists without a collision-free table must
 * still answer by name.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "Vun_PropertyKeyHash.h"

namespace {

using Vun::PropertyKeyHash;

// The display object's getter keys, in their contract order.
const char* const kDisplayObjectKeys[] = {
    "translate",     "scale",          "rotate",          "getParent",     "setReferencePoint", "removeSelf",
    "localToContent", "contentToLocal", "stageBounds#",   "stageWidth#",   "stageHeight#",      "numChildren#",
    "length#",       "isVisible",      "isHitTestable",   "alpha",         "parent",            "stage",
    "x",             "y",              "anchorX",         "anchorY",       "contentBounds",     "contentWidth",
    "contentHeight", "toFront",        "toBack",          "setMask",       "maskX",             "maskY",
    "maskScaleX",    "maskScaleY",     "maskRotation",    "isHitTestMasked", "_setHasListener",
};
// Taken from the array, so adding or removing a key breaks the compile-time check for 35 below.
constexpr uint32_t kDisplayObjectKeyCount = sizeof(kDisplayObjectKeys) / sizeof(kDisplayObjectKeys[0]);

// The display object's setter keys.
const char* const kDisplayObjectSetterKeys[] = {
    "isVisible", "isHitTestable", "alpha",      "parent",     "stage",      "x",           "y",          "anchorX",
    "anchorY",   "stageBounds",   "maskX",      "maskY",      "maskScaleX", "maskScaleY", "maskRotation", "isHitTestMasked",
};

// Removes at most one trailing mark: "stageBounds#" gives "stageBounds", while "_setHasListener"
// keeps its leading underscore. The empty check has to come first because back() on an empty
// string is undefined.
std::string Unmarked(const char* key) {
  std::string s(key);
  if (!s.empty() && std::ispunct(static_cast<unsigned char>(s.back()))) s.pop_back();
  return s;
}

TEST(CorePropertyKeyHash, DisplayObjectListSettlesOnTheExpectedTable) {
  static_assert(kDisplayObjectKeyCount == 35);
  PropertyKeyHash hash(nullptr, kDisplayObjectKeys, kDisplayObjectKeyCount, kDisplayObjectKeyCount, 33, 15,
                       __FILE__, __LINE__);
  EXPECT_EQ(hash.GetSkip(), 9);  // "isHitTest" is the longest shared prefix
  EXPECT_EQ(hash.GetSeedIndex(), 33);
  EXPECT_EQ(hash.GetHashLength(), 15);
  EXPECT_EQ(hash.GetSlotCount(), 240u);
}

TEST(CorePropertyKeyHash, EveryKeyMapsBackToItsPosition) {
  struct List {
    const char* const* keys;
    uint32_t count;
    int32_t seed, length;
  } lists[] = {
      {kDisplayObjectKeys, kDisplayObjectKeyCount, 33, 15},
      {kDisplayObjectKeys, kDisplayObjectKeyCount, 0, 0},
      {kDisplayObjectSetterKeys, 16, 0, 0},
  };
  for (const List& list : lists) {
    PropertyKeyHash hash(nullptr, list.keys, list.count, list.count, list.seed, list.length, __FILE__, __LINE__);
    // A slot count of 0 would mean that no table was found, so this also proves the list did not
    // fall back.
    EXPECT_GT(hash.GetSlotCount(), list.count);
    for (uint32_t i = 0; i < list.count; ++i) {
      std::string key = Unmarked(list.keys[i]);
      EXPECT_EQ(hash.Lookup(key.c_str()), static_cast<int32_t>(i)) << key;
      EXPECT_STREQ(hash.GetKey(i), key.c_str());
    }
  }
}

TEST(CorePropertyKeyHash, MissingKeys) {
  PropertyKeyHash hash(nullptr, kDisplayObjectKeys, kDisplayObjectKeyCount, kDisplayObjectKeyCount, 33, 15,
                       __FILE__, __LINE__);
  EXPECT_EQ(hash.Lookup("stageBounds"), 8);
  EXPECT_EQ(hash.Lookup("length"), 12);
  // Near misses: a key with its mark still on, a changed case, a prefix shared by two keys, and a
  // key with one letter added.
  struct Case {
    const char* name;
  } misses[] = {{"stageBounds#"}, {"length#"}, {"fill"}, {"X"}, {"isHitTest"}, {"translateX"}, {nullptr}};
  for (const Case& c : misses) EXPECT_EQ(hash.Lookup(c.name), -1) << (c.name ? c.name : "<null>");

  // The empty name, on the heap so that reading past its terminator is
  // reported; the skip of 9 used to step past it.
  std::unique_ptr<char[]> empty(new char[1]{'\0'});
  EXPECT_EQ(hash.Lookup(empty.get()), -1);
  // "x" is shorter than the skip of 9 and is still a listed key, at position 18.
  std::unique_ptr<char[]> one(new char[2]{'x', '\0'});
  EXPECT_EQ(hash.Lookup(one.get()), 18);
}

TEST(CorePropertyKeyHash, OneKeyList) {
  const char* const keys[] = {"setFillColor"};
  PropertyKeyHash hash(nullptr, keys, 1, 1, 0, 0, __FILE__, __LINE__);
  // One slot cannot separate names, so the misses below have to come from checking the name
  // itself.
  EXPECT_EQ(hash.GetSlotCount(), 1u);
  EXPECT_EQ(hash.Lookup("setFillColor"), 0);
  EXPECT_EQ(hash.Lookup("setFillColo"), -1);
  EXPECT_EQ(hash.Lookup(""), -1);
  EXPECT_EQ(hash.Lookup(nullptr), -1);
}

TEST(CorePropertyKeyHash, ListWithoutACollisionFreeTableStillAnswers) {
  // Two keys that differ only past every hashed position cannot be separated.
  const char* const keys[] = {"ab", "ab!", "cd"};
  PropertyKeyHash hash(nullptr, keys, 3, 3, 0, 0, __FILE__, __LINE__);
  // Zero slots marks the fallback, where "ab" gives the first matching position and the marked
  // spelling "ab!" is no name.
  EXPECT_EQ(hash.GetSlotCount(), 0u);
  EXPECT_EQ(hash.Lookup("ab"), 0);
  EXPECT_EQ(hash.Lookup("cd"), 2);
  EXPECT_EQ(hash.Lookup("ab!"), -1);
  EXPECT_EQ(hash.Lookup(""), -1);
}

TEST(CorePropertyKeyHash, KeysOfOneLengthAndEndsAreToldApart) {
  // "xay" and "xby" share length and end characters; "q" stands alone; "" is
  // listed too.
  const char* const keys[] = {"xay", "xby", "q", ""};
  PropertyKeyHash hash(nullptr, keys, 4, 4, 0, 0, __FILE__, __LINE__);
  // "xcy" matches "xay" in length and both ends, so only its middle letter rules it out. The empty
  // name gives 3 here because it is listed.
  const struct {
    const char* name;
    int32_t position;
  } cases[] = {{"xay", 0}, {"xby", 1}, {"q", 2}, {"", 3}, {"xcy", -1}, {"xy", -1}, {"xayy", -1}, {"r", -1},
               {"qq", -1}};
  for (const auto& c : cases) EXPECT_EQ(hash.Lookup(c.name), c.position) << c.name;
}

}  // namespace
