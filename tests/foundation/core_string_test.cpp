/*
 * Checks the String class, its path and trimming operations, StringArray, C string helpers, the
 * shared allocator count and the log switch. A String can hold no value, refer to outside text or
 * own a buffer, and changing referenced text first makes an owned copy. Path operations work on
 * the string in place, and some accept text that lies in the string's own buffer.
 */
#include <gtest/gtest.h>

#include <string>

#include "Vun_Allocator.h"
#include "Vun_String.h"

namespace {

using Vun::String;

// Keeps "no value" apart from "" in the expectations, and avoids building a std::string from a
// null pointer, which is undefined.
std::string Value(const String& s) { return s.GetString() != nullptr ? s.GetString() : "<null>"; }

TEST(CoreString, ValueOwnershipAndReference) {
  String none;
  EXPECT_EQ(none.GetString(), nullptr);
  EXPECT_TRUE(none.IsEmpty());

  String s(nullptr, "abc");
  EXPECT_EQ(Value(s), "abc");

  const char external[] = "outside";
  s.Reference(external);
  // Compares addresses, not text. The outside text therefore has to live as long as the String
  // refers to it.
  EXPECT_EQ(s.GetString(), external);  // not copied

  s.Append("!");  // takes ownership first; the referenced text is untouched
  EXPECT_EQ(Value(s), "outside!");
  EXPECT_NE(s.GetString(), external);
  EXPECT_STREQ(external, "outside");

  s.Set(nullptr);
  EXPECT_EQ(s.GetString(), nullptr);
  s.Append("x");  // no value counts as ""
  EXPECT_EQ(Value(s), "x");

  // The caller fills the three characters and writes no terminator, so Reserve must have put one
  // after them.
  char* buffer = s.Reserve(3);
  buffer[0] = 'a';
  buffer[1] = 'b';
  buffer[2] = 'c';
  EXPECT_EQ(Value(s), "abc");

  String copy(s);
  copy.Append("d");
  EXPECT_EQ(Value(s), "abc");
  EXPECT_EQ(Value(copy), "abcd");
  String moved(std::move(copy));
  EXPECT_EQ(Value(moved), "abcd");
  s = moved;
  EXPECT_EQ(Value(s), "abcd");
}

TEST(CoreString, TextFromTheStringItself) {
  // Each of these reads the string's own characters while replacing them.
  String s(nullptr, "abcdef");
  // The argument points three characters into the current buffer, so "def" must be copied before
  // that buffer is freed or overwritten.
  s.Set(s.GetString() + 3);
  EXPECT_EQ(Value(s), "def");
  s.Append(s.GetString());
  EXPECT_EQ(Value(s), "defdef");
  s.Set(s.GetString());
  EXPECT_EQ(Value(s), "defdef");

  String path(nullptr, "dir/file.txt");
  path.Set(path.GetLastPathComponent());
  EXPECT_EQ(Value(path), "file.txt");

  String root(nullptr, "/");
  root.AppendPathComponent(root.GetString());  // trimming frees the buffer the component lives in
  // Base and component are both "/", and the join keeps one separator instead of two.
  EXPECT_EQ(Value(root), "/");
  String dir(nullptr, "a/");
  dir.AppendPathComponent(dir.GetString());
  EXPECT_EQ(Value(dir), "a/a/");
}

TEST(CoreString, AppendPathComponent) {
  // Separators that meet at the join shrink to one, so "a//" plus "/b" gives "a/b". An empty or
  // missing base gets no separator in front, an empty component still leaves "a/", and a null
  // component changes nothing.
  struct Case {
    const char* base;  // null: no value
    const char* component;
    const char* expected;
  } cases[] = {
      {"a/", "/b", "a/b"}, {"a", "b", "a/b"},   {"a/", "b", "a/b"},     {"a", "/b", "a/b"},
      {"a", "", "a/"},     {"a/", "", "a/"},    {"", "b", "b"},         {nullptr, "b", "b"},
      {"a//", "/b", "a/b"}, {"/", "/b", "/b"},  {"dir/sub", "f.png", "dir/sub/f.png"},
      {"a", nullptr, "a"},
  };
  for (const Case& c : cases) {
    String s(nullptr, c.base);
    s.AppendPathComponent(c.component);
    EXPECT_EQ(Value(s), c.expected) << (c.base ? c.base : "<null>") << " + " << (c.component ? c.component : "<null>");
  }
  String s(nullptr, "a");
  s.EnsureTrailingSeparator();
  // The second call finds the separator already there and adds none.
  s.EnsureTrailingSeparator();
  EXPECT_EQ(Value(s), "a/");
}

TEST(CoreString, Trimming) {
  // The set is a list of single characters, not a word: " \t" strips both kinds from "  x y \t"
  // and leaves the inner space. An empty or null set strips nothing.
  struct Case {
    const char* text;
    const char* set;
    int which;  // 0 leading, 1 trailing, 2 both
    const char* expected;
  } cases[] = {
      {"///", "/", 1, ""},        {"abc", "/", 1, "abc"},     {"abc//", "/", 1, "abc"},
      {"//abc", "/", 0, "abc"},   {"///", "/", 0, ""},        {"  x y \t", " \t", 2, "x y"},
      {"abc", "", 2, "abc"},      {"abc", nullptr, 2, "abc"}, {"", "/", 2, ""},
      {"xxaxx", "x", 2, "a"},
  };
  for (const Case& c : cases) {
    String s(nullptr, c.text);
    if (c.which == 0) s.TrimLeading(c.set);
    if (c.which == 1) s.TrimTrailing(c.set);
    if (c.which == 2) s.Trim(c.set);
    EXPECT_EQ(Value(s), c.expected) << '"' << c.text << "\" which " << c.which;
  }
}

TEST(CoreString, RemoveLastPathComponent) {
  // Trailing separators go first, then the last component with one separator before it: "a//b//"
  // becomes "a//b" and then "a/". Text without a separator, such as "file", is kept whole.
  struct Case {
    const char* text;
    const char* expected;
  } cases[] = {
      {"dir/file", "dir"}, {"dir/file/", "dir"}, {"/a", ""},   {"file", "file"},
      {"a//b//", "a/"},    {"/a/b/c", "/a/b"},   {"///", ""},  {"", ""},
  };
  for (const Case& c : cases) {
    String s(nullptr, c.text);
    s.RemoveLastPathComponent();
    EXPECT_EQ(Value(s), c.expected) << c.text;
  }
}

TEST(CoreString, GetLastPathComponentTrimsTheString) {
  // Asking for the component also changes the string, since trailing separators are cut off for
  // good. The "after" column checks this: "//" has no component and ends up as "".
  struct Case {
    const char* text;
    const char* component;  // null: no component
    const char* after;
  } cases[] = {
      {"dir/file.txt/", "file.txt", "dir/file.txt"},
      {"dir/file.txt", "file.txt", "dir/file.txt"},
      {"file", "file", "file"},
      {"/file", "file", "/file"},
      {"//", nullptr, ""},
      {"", nullptr, ""},
      {nullptr, nullptr, "<null>"},
  };
  for (const Case& c : cases) {
    String s(nullptr, c.text);
    const char* component = s.GetLastPathComponent();
    if (c.component == nullptr) {
      EXPECT_EQ(component, nullptr) << (c.text ? c.text : "<null>");
    } else {
      ASSERT_NE(component, nullptr) << c.text;
      EXPECT_STREQ(component, c.component);
    }
    EXPECT_EQ(Value(s), c.after);
  }
}

TEST(CoreString, StringArray) {
  Vun::StringArray a(nullptr);
  EXPECT_EQ(a.GetAt(0), nullptr);
  // Before Reserve there are no entries, so the write is dropped. After Reserve(3) the valid
  // indexes are 0 to 2, and entries not yet set read as null.
  a.SetAt(0, "ignored");
  a.Reserve(3);
  EXPECT_EQ(a.Count(), 3u);
  a.SetAt(1, "one");
  a.SetAt(3, "out of range");
  EXPECT_EQ(a.GetAt(0), nullptr);
  EXPECT_STREQ(a.GetAt(1), "one");
  EXPECT_EQ(a.GetAt(3), nullptr);
}

TEST(CoreString, CStringHelpers) {
  EXPECT_EQ(Vun_StringCompare(nullptr, nullptr), 0);
  EXPECT_LT(Vun_StringCompare(nullptr, "x"), 0);
  EXPECT_GT(Vun_StringCompare("x", nullptr), 0);
  EXPECT_LT(Vun_StringCompare("a", "b"), 0);
  EXPECT_EQ(Vun_StringCompare("a", "a"), 0);
  EXPECT_NE(Vun_StringCompare("A", "a"), 0);
  EXPECT_EQ(Vun_StringCompareNoCase("Hello", "hELLO"), 0);
  // In comparisons null sorts before even the empty string, although Vun_StringIsEmpty treats the
  // two alike.
  EXPECT_LT(Vun_StringCompareNoCase(nullptr, ""), 0);
  EXPECT_GT(Vun_StringCompareNoCase("b", "A"), 0);

  // An empty affix matches any text that is not null, a null on either side matches nothing, and
  // an affix longer than the text must fail without reading before its start.
  struct Case {
    const char* s;
    const char* affix;
    bool endsWith, endsWithNoCase, beginsWith;
  } cases[] = {
      {"abc", "bc", true, true, false},   {"a", "abc", false, false, false}, {"abc", "", true, true, true},
      {"abc", "ab", false, false, true},  {"file.PNG", ".png", false, true, false},
      {nullptr, "a", false, false, false}, {"a", nullptr, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.s ? c.s : "<null>") + " / " + (c.affix ? c.affix : "<null>"));
    EXPECT_EQ(Vun_StringEndsWith(c.s, c.affix), c.endsWith);
    EXPECT_EQ(Vun_StringEndsWithNoCase(c.s, c.affix), c.endsWithNoCase);
    EXPECT_EQ(Vun_StringBeginsWith(c.s, c.affix), c.beginsWith);
  }
  EXPECT_TRUE(Vun_StringIsEmpty(nullptr));
  EXPECT_TRUE(Vun_StringIsEmpty(""));
  EXPECT_FALSE(Vun_StringIsEmpty(" "));
}

TEST(CoreAllocator, OneSharedHandleWhileAcquired) {
  // Other holders may already exist in the process, so counts are compared with this starting
  // value instead of 0.
  int32_t before = *Vun::SharedCounter::Counter();
  Vun_Allocator* a = Vun::SharedCounter::Acquire();
  Vun_Allocator* b = Vun::SharedCounter::Acquire();
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(*Vun::SharedCounter::Counter(), before + 2);
  Vun::SharedCounter::Release(b);
  Vun::SharedCounter::Release(a);
  EXPECT_EQ(*Vun::SharedCounter::Counter(), before);
  // Only with no other holder can the extra Release show that the count stops at 0 instead of
  // going negative.
  if (before == 0) {
    Vun::SharedCounter::Release(nullptr);  // unmatched: ignored
    EXPECT_EQ(*Vun::SharedCounter::Counter(), 0);
  }
}

TEST(CoreLogSwitch, DisableAndEnable) {
  EXPECT_TRUE(Vun_LogIsEnabled());
  Vun_LogDisable();
  EXPECT_FALSE(Vun_LogIsEnabled());
  // The switch is global, so it has to be turned on again before other tests run.
  Vun_LogEnable();
  EXPECT_TRUE(Vun_LogIsEnabled());
}

}  // namespace
