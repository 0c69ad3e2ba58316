// The engine string, fixed-size string arrays and null-safe C-string helpers.
//
// A Vun::String either owns its characters (C heap) or references characters
// owned by someone else; GetString returns the referenced text when set, else
// the owned text (which may be null: a string "without a value"). Every
// operation that changes the characters first takes ownership of referenced
// text. Path helpers use "/" as the separator.
//
// Text passed to Set, Append and AppendPathComponent may point into the
// string's own characters (for example the result of GetLastPathComponent).
// Running out of heap throws std::bad_alloc.
#pragma once

#include <cstddef>
#include <cstdint>

#include "Vun_Allocator.h"

namespace Vun {

class String {
 public:
  String();
  explicit String(Vun_Allocator* allocator);
  explicit String(const char* text);
  String(Vun_Allocator* allocator, const char* text);
  ~String();

  // Copies own their characters (a copy of a referencing string owns a copy
  // of the referenced text); moves take the characters over.
  String(const String& other);
  String& operator=(const String& other);
  String(String&& other) noexcept;
  String& operator=(String&& other) noexcept;

  const char* GetString() const { return fReference != nullptr ? fReference : fText; }
  bool IsEmpty() const;  // no value or ""
  size_t GetLength() const;  // 0 without a value
  Vun_Allocator* GetAllocator() const { return fAllocator; }

  // Clears the reference and stores an owned copy of text (null: no value).
  void Set(const char* text);
  // Frees the owned text and makes text the value without copying it.
  void Reference(const char* text);
  // Installs an owned buffer of n + 1 bytes for the caller to fill; it starts
  // as "" with a terminator at n as well. Returns it.
  char* Reserve(size_t n);
  // Appends text (no value counts as ""). Null text does nothing.
  void Append(const char* text);

  void Trim(const char* set);
  void TrimLeading(const char* set);
  void TrimTrailing(const char* set);

  // Joins with exactly one separator: "a/" + "/b", "a" + "b" and "a/" + "b"
  // all give "a/b"; "a" + "" gives "a/"; "" + "b" gives "b".
  void AppendPathComponent(const char* component);
  void EnsureTrailingSeparator();
  void RemoveTrailingSeparators();
  // "dir/file" -> "dir"; "/file" -> ""; "file" stays "file".
  void RemoveLastPathComponent();
  // Removes trailing separators (the string changes), then returns the text
  // after the last separator (a pointer into this string), the whole value
  // when there is none, or null for an absent or empty value.
  const char* GetLastPathComponent();

 private:
  void TakeOwnership();
  void ReplaceText(char* text);

  char* fText;
  const char* fReference;
  Vun_Allocator* fAllocator;
  const char* fSeparators;
};

// A fixed number of strings bound to the array's allocator, sized by Reserve.
class StringArray {
 public:
  explicit StringArray(Vun_Allocator* allocator);
  ~StringArray();

  StringArray(const StringArray&) = delete;
  StringArray& operator=(const StringArray&) = delete;

  // Allocates n strings (replacing any earlier ones) and sets the count to n.
  // On allocation failure the count and items are left as they were.
  void Reserve(uint32_t n);
  void SetAt(uint32_t index, const char* text);  // nothing when index >= count
  const char* GetAt(uint32_t index) const;  // null when index >= count
  uint32_t Count() const { return fCount; }

 private:
  uint32_t fCount;
  String* fItems;
  Vun_Allocator* fAllocator;
};

}  // namespace Vun

// Null-safe comparisons (strcmp order; null sorts before everything).
int Vun_StringCompare(const char* a, const char* b);
int Vun_StringCompareNoCase(const char* a, const char* b);
bool Vun_StringEndsWith(const char* s, const char* suffix);
bool Vun_StringEndsWithNoCase(const char* s, const char* suffix);
bool Vun_StringBeginsWith(const char* s, const char* prefix);
bool Vun_StringIsEmpty(const char* s);
