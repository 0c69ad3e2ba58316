/*
 * Holds text that a string either owns on the C heap or borrows by pointer, edits it, and joins
 * and splits paths at separators. Reads go through GetString, so borrowed text wins over owned
 * text, while edits first call TakeOwnership and then work on fText alone. Rebuilt text goes in
 * through ReplaceText, which frees the old buffer, so a replacement that reads the old characters
 * must be finished before that call. The array keeps a block of such strings constructed in place,
 * and the free functions handle null before they compare.
 */
#include "Vun_String.h"

#include <strings.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace Vun {

namespace {

const char kPathSeparators[] = "/";

// Adds the terminator itself, so text need not end at length. The result must be released with
// free, as ReplaceText and the destructor do.
char* CopyText(const char* text, size_t length) {
  char* copy = static_cast<char*>(std::malloc(length + 1));
  if (copy == nullptr) throw std::bad_alloc();
  std::memcpy(copy, text, length);
  copy[length] = '\0';
  return copy;
}

// Null stays null, which keeps a string without a value distinct from an empty one.
char* CopyText(const char* text) {
  return text != nullptr ? CopyText(text, std::strlen(text)) : nullptr;
}

// strchr also finds the terminator of its set, so without the first test '\0' would count as a
// separator. AppendPathComponent relies on this when component is "".
bool IsSeparator(const char* separators, char c) {
  return c != '\0' && std::strchr(separators, c) != nullptr;
}

}  // namespace

String::String() : String(nullptr, nullptr) {}
String::String(Vun_Allocator* allocator) : String(allocator, nullptr) {}
String::String(const char* text) : String(nullptr, text) {}

String::String(Vun_Allocator* allocator, const char* text)
    : fText(CopyText(text)), fReference(nullptr), fAllocator(allocator), fSeparators(kPathSeparators) {}

String::~String() { std::free(fText); }

String::String(const String& other)
    : fText(CopyText(other.GetString())),
      fReference(nullptr),
      fAllocator(other.fAllocator),
      fSeparators(kPathSeparators) {}

String& String::operator=(const String& other) {
  if (this != &other) Set(other.GetString());
  return *this;
}

String::String(String&& other) noexcept
    : fText(other.fText), fReference(other.fReference), fAllocator(other.fAllocator), fSeparators(kPathSeparators) {
  other.fText = nullptr;
  other.fReference = nullptr;
}

// Only the text moves; fAllocator stays that of the target.
String& String::operator=(String&& other) noexcept {
  if (this != &other) {
    std::free(fText);
    fText = std::exchange(other.fText, nullptr);
    fReference = std::exchange(other.fReference, nullptr);
  }
  return *this;
}

bool String::IsEmpty() const {
  const char* value = GetString();
  return value == nullptr || value[0] == '\0';
}

size_t String::GetLength() const {
  const char* value = GetString();
  return value != nullptr ? std::strlen(value) : 0;
}

void String::ReplaceText(char* text) {
  std::free(fText);
  fText = text;
}

void String::TakeOwnership() {
  if (fReference == nullptr) return;
  const char* reference = fReference;
  fReference = nullptr;
  // When the reference is the owned buffer itself, the value is already owned and nothing needs
  // copying.
  if (reference != fText) ReplaceText(CopyText(reference));
}

void String::Set(const char* text) {
  fReference = nullptr;
  if (text == fText) return;
  // Copy before freeing: text may point into the owned characters.
  ReplaceText(CopyText(text));
}

void String::Reference(const char* text) {
  ReplaceText(nullptr);
  fReference = text;
}

char* String::Reserve(size_t n) {
  fReference = nullptr;
  ReplaceText(nullptr);
  // Stops n + 1 from wrapping to 0.
  if (n == SIZE_MAX) throw std::bad_alloc();
  char* buffer = static_cast<char*>(std::malloc(n + 1));
  if (buffer == nullptr) throw std::bad_alloc();
  buffer[0] = '\0';
  buffer[n] = '\0';
  fText = buffer;
  return buffer;
}

void String::Append(const char* text) {
  if (text == nullptr) return;
  TakeOwnership();
  const char* old = fText != nullptr ? fText : "";
  size_t oldLength = std::strlen(old);
  size_t textLength = std::strlen(text);
  char* joined = static_cast<char*>(std::malloc(oldLength + textLength + 1));
  if (joined == nullptr) throw std::bad_alloc();
  std::memcpy(joined, old, oldLength);
  std::memcpy(joined + oldLength, text, textLength);  // text may be old itself
  joined[oldLength + textLength] = '\0';
  // Both old and text have been read by now, so a string can be appended to itself: "ab" becomes
  // "abab".
  ReplaceText(joined);
}

void String::Trim(const char* set) {
  TrimLeading(set);
  TrimTrailing(set);
}

void String::TrimLeading(const char* set) {
  if (set == nullptr || set[0] == '\0' || IsEmpty()) return;
  TakeOwnership();
  size_t length = std::strlen(fText);
  // With set "/", "//a" gives n = 2, and the one remaining character is copied before the old
  // buffer is freed.
  size_t n = std::strspn(fText, set);
  if (n == 0) return;
  ReplaceText(CopyText(fText + n, length - n));
}

void String::TrimTrailing(const char* set) {
  if (set == nullptr || set[0] == '\0' || IsEmpty()) return;
  TakeOwnership();
  size_t length = std::strlen(fText);
  size_t n = 0;
  while (n < length && IsSeparator(set, fText[length - 1 - n])) ++n;
  if (n == 0) return;
  // A string trimmed to nothing gets a new "" buffer, so pointers into the old one become invalid.
  // A partial trim only moves the terminator.
  if (n == length) {
    ReplaceText(CopyText("", 0));
  } else {
    fText[length - n] = '\0';
  }
}

void String::AppendPathComponent(const char* component) {
  if (component == nullptr) return;
  TakeOwnership();
  if (fText == nullptr || fText[0] == '\0') {
    Set(component);
    return;
  }
  // The component may point into our own characters, which trimming below
  // can free; work from a copy in that case.
  char* aliasCopy = nullptr;
  size_t length = std::strlen(fText);
  if (component >= fText && component <= fText + length) {
    aliasCopy = CopyText(component);
    component = aliasCopy;
  }
  bool endsWithSeparator = IsSeparator(fSeparators, fText[length - 1]);
  bool beginsWithSeparator = IsSeparator(fSeparators, component[0]);
  try {
    if (endsWithSeparator && beginsWithSeparator) {
      // Drops the whole trailing run, so "a//" + "/b" becomes "a" and then "a/b".
      TrimTrailing(fSeparators);
      Append(component);
    } else if (endsWithSeparator || beginsWithSeparator) {
      Append(component);
    } else {
      // An empty component gets here when the text has no trailing separator: "a" becomes "a/" and
      // the second Append adds nothing.
      char separator[2] = {fSeparators[0], '\0'};
      Append(separator);
      Append(component);
    }
  } catch (...) {
    // Append can throw when the heap runs out, and the alias copy has no other owner.
    std::free(aliasCopy);
    throw;
  }
  std::free(aliasCopy);
}

// Adds a separator only when the text does not end with one. An empty string stays empty, and one
// without a value becomes "".
void String::EnsureTrailingSeparator() { AppendPathComponent(""); }

void String::RemoveTrailingSeparators() { TrimTrailing(fSeparators); }

// "a/b/" is trimmed to "a/b" and then cut to "a". The cut removes one separator, so "a//b" gives
// "a/".
void String::RemoveLastPathComponent() {
  RemoveTrailingSeparators();
  if (IsEmpty()) return;
  TakeOwnership();
  for (size_t i = std::strlen(fText); i > 0; --i) {
    if (IsSeparator(fSeparators, fText[i - 1])) {
      fText[i - 1] = '\0';
      return;
    }
  }
}

// The result lies in the owned buffer, because trimming a non-empty value takes ownership, and it
// lasts until the text is next replaced.
const char* String::GetLastPathComponent() {
  RemoveTrailingSeparators();
  if (IsEmpty()) return nullptr;
  const char* value = GetString();
  for (size_t i = std::strlen(value); i > 0; --i) {
    if (IsSeparator(fSeparators, value[i - 1])) return value + i;
  }
  return value;
}

StringArray::StringArray(Vun_Allocator* allocator) : fCount(0), fItems(nullptr), fAllocator(allocator) {}

StringArray::~StringArray() {
  // The items were built by placement new in malloc memory, so each is destroyed by hand before
  // the block is freed.
  for (uint32_t i = 0; i < fCount; ++i) fItems[i].~String();
  std::free(fItems);
}

void StringArray::Reserve(uint32_t n) {
  // malloc(0) may return null, which would look like a failure, so n = 0 still asks for room for
  // one item.
  String* items = static_cast<String*>(std::malloc(sizeof(String) * (n > 0 ? n : 1)));
  if (items == nullptr) return;
  for (uint32_t i = 0; i < n; ++i) new (&items[i]) String(fAllocator);
  for (uint32_t i = 0; i < fCount; ++i) fItems[i].~String();
  std::free(fItems);
  fItems = items;
  fCount = n;
}

void StringArray::SetAt(uint32_t index, const char* text) {
  if (index >= fCount) return;
  fItems[index].Set(text);
}

const char* StringArray::GetAt(uint32_t index) const {
  if (index >= fCount) return nullptr;
  return fItems[index].GetString();
}

}  // namespace Vun

int Vun_StringCompare(const char* a, const char* b) {
  if (a == nullptr) return b == nullptr ? 0 : -1;
  if (b == nullptr) return 1;
  return std::strcmp(a, b);
}

int Vun_StringCompareNoCase(const char* a, const char* b) {
  if (a == nullptr) return b == nullptr ? 0 : -1;
  if (b == nullptr) return 1;
  return strcasecmp(a, b);
}

bool Vun_StringEndsWith(const char* s, const char* suffix) {
  if (s == nullptr || suffix == nullptr) return false;
  size_t length = std::strlen(s);
  size_t suffixLength = std::strlen(suffix);
  // The length test must come first, or the subtraction would wrap. An empty suffix matches any
  // non-null s.
  return length >= suffixLength && std::memcmp(s + length - suffixLength, suffix, suffixLength) == 0;
}

bool Vun_StringEndsWithNoCase(const char* s, const char* suffix) {
  if (s == nullptr || suffix == nullptr) return false;
  size_t length = std::strlen(s);
  size_t suffixLength = std::strlen(suffix);
  return length >= suffixLength && strncasecmp(s + length - suffixLength, suffix, suffixLength) == 0;
}

bool Vun_StringBeginsWith(const char* s, const char* prefix) {
  if (s == nullptr || prefix == nullptr) return false;
  return std::strncmp(s, prefix, std::strlen(prefix)) == 0;
}

bool Vun_StringIsEmpty(const char* s) { return s == nullptr || s[0] == '\0'; }
