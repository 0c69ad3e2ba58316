/*
 * Tests the archive code from both ends: the writer, reader, extractor, lister and record cursor
 * are run on files the tests write themselves. ArchiveBuilder assembles the expected or
 * deliberately damaged bytes, and the ArchiveTest fixture puts them in a temporary directory that
 * lasts for one test. An Archive is then opened from a path or from memory, and Lookup turns the
 * result of a search into a string that can be compared. Records follow the four header bytes as a
 * tag, a payload length and the payload, all in words of four bytes.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "Vun_Archive.h"
#include "Vun_File.h"

namespace fs = std::filesystem;
using Vun::Archive;

namespace {

using Bytes = std::vector<uint8_t>;

// Assembles archive files word by word, so tests can build damaged ones.
struct ArchiveBuilder {
  // Copied from an array rather than a list: GCC 12 at -O2 takes the list's
  // hidden array for uninitialised once this is inlined into a test.
  static constexpr uint8_t kHeader[] = {'v', 'i', 'k', 0x01};
  // Every builder starts with the four header bytes, so the first record begins at offset 4 and
  // Size counts the header too.
  Bytes bytes = Bytes(std::begin(kHeader), std::end(kHeader));

  // Appends the low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
  // Returning the builder lets calls be chained.
  ArchiveBuilder& Word(uint32_t w) {
    for (int i = 0; i < 4; ++i) {
      bytes.push_back(static_cast<uint8_t>(w >> (8 * i)));
    }
    return *this;
  }
  // paddedTo is the whole field size including the text, and the rest is filled with zeros. It
  // must not be smaller than the text, or the resize would cut off its end.
  ArchiveBuilder& Text(const std::string& s, size_t paddedTo) {
    bytes.insert(bytes.end(), s.begin(), s.end());
    bytes.resize(bytes.size() + paddedTo - s.size(), 0);
    return *this;
  }
  // Index record with entries {offset, name}; offsets -1 chain.
  ArchiveBuilder& Index(const std::vector<std::pair<int32_t, std::string>>& entries) {
    // Starts at 4 for the entry count. An entry takes three words plus its name with a closing
    // zero, padded to 4, which comes to 16 + (size & ~3). For "a.lu" that is 12 + 8 = 20, so an
    // index with this one entry has length 24.
    uint32_t length = 4;
    for (const auto& e : entries) {
      length += 16 + (static_cast<uint32_t>(e.second.size()) & ~3u);
    }
    Word(1).Word(length).Word(static_cast<uint32_t>(entries.size()));
    for (const auto& [offset, name] : entries) {
      Word(1).Word(static_cast<uint32_t>(offset)).Word(static_cast<uint32_t>(name.size()));
      // The added 1 makes room for the closing zero and the 3 rounds up: a name of 7 characters
      // takes 8 bytes, but one of 8 takes 12.
      Text(name, (name.size() + 1 + 3) & ~size_t{3});
    }
    return *this;
  }
  ArchiveBuilder& Data(const std::string& data) {
    // Data gets no closing zero, only padding. "hello" takes 8 bytes, so the record length is 12
    // with the size word, while that word keeps the true size 5. Empty data gives length 4.
    size_t padded = (data.size() + 3) & ~size_t{3};
    Word(2).Word(static_cast<uint32_t>(padded + 4)).Word(static_cast<uint32_t>(data.size()));
    return Text(data, padded);
  }
  // The closing record is a tag with length 0, 8 bytes in all.
  ArchiveBuilder& End() { return Word(0xFFFFFFFFu).Word(0); }
  size_t Size() const { return bytes.size(); }
};

// n must not exceed the size, since the end iterator is computed without a check.
Bytes Cut(const Bytes& bytes, size_t n) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)); }

class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The trailing X characters are a pattern to be replaced with a unique suffix, so tests
    // running side by side do not share files.
    fRoot = Vun_MakeTempDirectory("/tmp/vun-archive-test.XXXXXX");
    ASSERT_FALSE(fRoot.empty());
  }
  void TearDown() override {
    // Passing an error_code keeps remove_all from throwing, so a failed cleanup does not fail the
    // test.
    std::error_code ignored;
    fs::remove_all(fRoot, ignored);
  }
  std::string Path(const std::string& name) const { return fRoot + "/" + name; }
  std::string WriteBytes(const std::string& name, const Bytes& bytes) const {
    std::string path = Path(name);
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before its path is returned. An existing file of that name is overwritten.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
  }
  std::string WriteText(const std::string& name, const std::string& text) const {
    return WriteBytes(name, Bytes(text.begin(), text.end()));
  }
  // A file that cannot be opened gives an empty result, the same as an empty file. Tests that care
  // about the difference have to check for existence separately.
  static Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
  }
  static std::string ReadText(const std::string& path) {
    Bytes b = ReadBytes(path);
    return std::string(b.begin(), b.end());
  }
  // The data of the first resolving entry named name, or why there is none.
  static std::string Lookup(const Archive& archive, const char* name) {
    // entry is read only for kFound. The two failures come back as marked strings, so one
    // comparison covers both the outcome and the data. The explicit size keeps zero bytes inside
    // the data.
    const Archive::Entry* entry = nullptr;
    switch (archive.Find(name, &entry)) {
      case Archive::LookupResult::kFound:
        return std::string(reinterpret_cast<const char*>(entry->fData), entry->fSize);
      case Archive::LookupResult::kMissing:
        return "<missing>";
      case Archive::LookupResult::kCorrupted:
        return "<corrupted>";
    }
    return "";
  }

  std::string fRoot;
};

TEST_F(ArchiveTest, WriterProducesTheDocumentedBytesForOneFile) {
  std::string source = WriteText("a.lu", "hello");
  const char* paths[] = {source.c_str()};
  ASSERT_TRUE(Vun_ArchiveCreate(Path("out.kiv").c_str(), 1, paths));

  // The data record starts at 36: 4 header bytes, 8 for tag and length, and 24 of index payload.
  // It takes 20 bytes and the closing record 8, which gives the 64 checked below.
  Bytes expected = ArchiveBuilder().Index({{36, "a.lu"}}).Data("hello").End().bytes;
  ASSERT_EQ(64u, expected.size());
  EXPECT_EQ(expected, ReadBytes(Path("out.kiv")));
}

TEST_F(ArchiveTest, WriterLaysOutSeveralFilesAndTheReaderFindsThem) {
  // Name lengths around the padding steps and sizes 0 to 5.
  std::vector<std::string> names = {"m.lu", "ab.lu", "abcd.lu", "abcdefgh", "e"};
  std::vector<std::string> sources;
  for (size_t i = 0; i < names.size(); ++i) {
    // The sizes come out as 0, 2, 3, 4 and 5 bytes, and each file repeats its own digit, so a
    // lookup that returned a neighbour's data would show.
    sources.push_back(WriteText(names[i], std::string(i + (i == 0 ? 0 : 1), static_cast<char>('0' + i))));
  }
  // Filled in a second loop because growing sources may move its strings, which would leave
  // pointers taken earlier dangling.
  std::vector<const char*> paths;
  for (const auto& s : sources) {
    paths.push_back(s.c_str());
  }
  ASSERT_TRUE(Vun_ArchiveCreate(Path("out.kiv").c_str(), static_cast<int>(paths.size()), paths.data()));

  Archive archive(nullptr, Path("out.kiv").c_str());
  ASSERT_EQ(Archive::State::kValid, archive.GetState());
  ASSERT_EQ(names.size(), archive.GetCount());
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(ReadText(sources[i]), Lookup(archive, names[i].c_str())) << names[i];
    // Every record starts at a multiple of 4.
    EXPECT_EQ(0, archive.GetEntry(i).fOffset % 4);
  }
  EXPECT_EQ("<missing>", Lookup(archive, "nothing.lu"));
  uint64_t length = archive.GetMappingLength();
  // The last 8 bytes hold the closing record, so its tag is at length - 8.
  EXPECT_EQ(0xFFFFFFFFu, Vun_ArchiveReadWord(archive.GetMapping() + length - 8));
}

TEST_F(ArchiveTest, CreatingOverAnArchiveKeepsOldEntriesAndReplacesSameNames) {
  std::string a = WriteText("a.lu", "old a");
  std::string b = WriteText("b.lu", "old b");
  const char* first[] = {a.c_str(), b.c_str()};
  ASSERT_TRUE(Vun_ArchiveCreate(Path("out.kiv").c_str(), 2, first));

  // The second a.lu sits in another directory but has the same file name. Entries are stored under
  // the file name alone, so it replaces the first one: a, b and c make three entries.
  ASSERT_TRUE(Vun_MakeDirectories(Path("new").c_str()));
  std::string newA = WriteText("new/a.lu", "new a, longer");
  std::string c = WriteText("new/c.lu", "c");
  const char* second[] = {newA.c_str(), c.c_str()};
  ASSERT_TRUE(Vun_ArchiveCreate(Path("out.kiv").c_str(), 2, second));

  Archive archive(nullptr, Path("out.kiv").c_str());
  EXPECT_EQ(3u, archive.GetCount());
  EXPECT_EQ("new a, longer", Lookup(archive, "a.lu"));
  EXPECT_EQ("old b", Lookup(archive, "b.lu"));
  EXPECT_EQ("c", Lookup(archive, "c.lu"));
}

TEST_F(ArchiveTest, WriterReportsFilesItCannotReadAndKeepsTheRest) {
  std::string good = WriteText("good.lu", "good");
  std::string missing = Path("missing.lu");
  // A missing file, a good one and a directory. The two bad ones fail at different steps, each
  // with its own message, and they surround the good one to show that neither stops the run.
  const char* paths[] = {missing.c_str(), good.c_str(), fRoot.c_str()};
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Vun_ArchiveCreate(Path("out.kiv").c_str(), 3, paths));
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, messages.find("kiv: cannot stat file '" + missing + "'\n"));
  EXPECT_NE(std::string::npos, messages.find("kiv: cannot serialize file '" + fRoot + "' ("));

  Archive archive(nullptr, Path("out.kiv").c_str());
  ASSERT_EQ(Archive::State::kValid, archive.GetState());
  EXPECT_EQ(1u, archive.GetCount());
  EXPECT_EQ("good", Lookup(archive, "good.lu"));

  testing::internal::CaptureStderr();
  // paths + 1 points at the good file, so the failure can only come from the output path.
  EXPECT_FALSE(Vun_ArchiveCreate(Path("no/dir/out.kiv").c_str(), 1, paths + 1));
  EXPECT_EQ("kiv: cannot open archive '" + Path("no/dir/out.kiv") + "' for writing\n",
            testing::internal::GetCapturedStderr());

  // Merging a missing file into an existing archive writes nothing.
  Bytes before = ReadBytes(Path("out.kiv"));
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  // paths[0] is the missing file. Unlike the first call, which still wrote an archive with what it
  // could read, merging into an existing archive stops altogether and leaves its bytes unchanged.
  EXPECT_FALSE(Vun_ArchiveCreate(Path("out.kiv").c_str(), 1, paths));
  // Ends the capture started above. The text itself is not checked.
  testing::internal::GetCapturedStdout();
  EXPECT_NE(std::string::npos,
            testing::internal::GetCapturedStderr().find("kiv: cannot open '" + missing + "' for reading\n"));
  EXPECT_EQ(before, ReadBytes(Path("out.kiv")));
}

TEST_F(ArchiveTest, ChainedOffsetsAndDuplicateNames) {
  // Entry 1 points at the index record (not a data record); entry 2 has the
  // same name and chains to the record right after the index.
  ArchiveBuilder b;
  // Offset 4 is the index record itself, so entry 0 gets no data. An offset of -1 means the next
  // data record after the last one resolved, starting right after the index, so entry 1 takes
  // "first" and entry 2 takes "second".
  b.Index({{4, "x.lu"}, {-1, "x.lu"}, {-1, "y.lu"}}).Data("first").Data("second").End();
  Archive archive(nullptr, WriteBytes("chain.kiv", b.bytes).c_str());
  ASSERT_EQ(Archive::State::kValid, archive.GetState());
  EXPECT_EQ(nullptr, archive.GetEntry(0).fData);
  // The search goes past the entry without data and finds the later one of the same name.
  EXPECT_EQ("first", Lookup(archive, "x.lu"));
  EXPECT_EQ("second", Lookup(archive, "y.lu"));
}

// Damaged files: each case gives a state and what two lookups answer. The
// bytes are read from an exact-size heap copy, so any read past the end is an
// ASan error, and from a mapped file as the runtime reads them.
TEST_F(ArchiveTest, DamagedArchivesNeverReadOutsideTheFile) {
  const Bytes good = ArchiveBuilder().Index({{-1, "a.lu"}, {-1, "b.lu"}}).Data("AAAA").Data("bbbbbbb").End().bytes;
  // Record boundaries of the good file: magic 4, index header 16, entries
  // 36 and 56, data records 72 and 92, end 100.
  ASSERT_EQ(100u, good.size());
  auto truncated = [&](size_t n) { return Cut(good, n); };
  // Overwrites one word, low byte first, in a copy of the good file. Useful positions are 4 for
  // the index tag, 12 for the count, 20 and 40 for the entries' offsets, 24 for the first name
  // length, and 64 and 80 for the data sizes.
  auto patched = [&](size_t at, uint32_t word) {
    Bytes b = good;
    for (int i = 0; i < 4; ++i) {
      b[at + i] = static_cast<uint8_t>(word >> (8 * i));
    }
    return b;
  };
  struct Case {
    const char* what;
    Bytes bytes;
    Archive::State state;
    const char* a;
    const char* b;
  };
  const std::string missing = "<missing>", corrupted = "<corrupted>";
  // A damaged index hides every entry, so lookups say missing. With a sound index the names are
  // known, and only entries whose data cannot be read say corrupted. As both entries chain, losing
  // the first record loses the second as well, while a cut at 72 leaves the first readable.
  std::vector<Case> cases = {
      {"empty file", {}, Archive::State::kUnmapped, "<missing>", "<missing>"},
      {"magic only", truncated(4), Archive::State::kNotArchive, "<missing>", "<missing>"},
      {"wrong magic", patched(0, 0x01006b76), Archive::State::kNotArchive, "<missing>", "<missing>"},
      {"5 bytes", truncated(5), Archive::State::kNoIndex, "<missing>", "<missing>"},
      {"first record not the index", patched(4, 2), Archive::State::kNoIndex, "<missing>", "<missing>"},
      {"index header cut", truncated(12), Archive::State::kCorruptIndex, "<missing>", "<missing>"},
      {"no entries", truncated(16), Archive::State::kCorruptIndex, "<missing>", "<missing>"},
      {"second entry cut", truncated(36), Archive::State::kCorruptIndex, "<missing>", "<missing>"},
      {"inside a name", truncated(32), Archive::State::kCorruptIndex, "<missing>", "<missing>"},
      {"index only", truncated(56), Archive::State::kValid, "<corrupted>", "<corrupted>"},
      {"first data header cut", truncated(64), Archive::State::kValid, "<corrupted>", "<corrupted>"},
      {"first data cut", truncated(70), Archive::State::kValid, "<corrupted>", "<corrupted>"},
      {"second record missing", truncated(72), Archive::State::kValid, "AAAA", "<corrupted>"},
      {"second data cut", truncated(90), Archive::State::kValid, "AAAA", "<corrupted>"},
      {"no end record", truncated(92), Archive::State::kValid, "AAAA", "bbbbbbb"},
      {"negative count", patched(12, 0xFFFFFFFFu), Archive::State::kCorruptIndex, "<missing>", "<missing>"},
      {"huge count", patched(12, 0x10000000u), Archive::State::kCorruptIndex, "<missing>", "<missing>"},
      {"name length past the end", patched(24, 0xFFFFFFFFu), Archive::State::kCorruptIndex, "<missing>",
       "<missing>"},
      {"name without its zero", patched(24, 8), Archive::State::kCorruptIndex, "<missing>", "<missing>"},
      {"size past the end", patched(64, 0xFFFFFFF0u), Archive::State::kValid, "<corrupted>", "<corrupted>"},
      {"second size past the end", patched(80, 0x100), Archive::State::kValid, "AAAA", "<corrupted>"},
      {"offset past the end", patched(40, 0x7FFFFFF0u), Archive::State::kValid, "AAAA", "<corrupted>"},
      {"offset into the last bytes", patched(40, 96), Archive::State::kValid, "AAAA", "<corrupted>"},
      {"offset at the index", patched(40, 4), Archive::State::kValid, "AAAA", "<corrupted>"},
      // An unresolved entry does not move the chain: the next chained entry
      // reads the record the first one should have used.
      {"first offset past the end", patched(20, 0x7FFFFFF0u), Archive::State::kValid, "<corrupted>", "AAAA"},
      {"zero count", patched(12, 0), Archive::State::kValid, "<missing>", "<missing>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto heap = std::make_unique<uint8_t[]>(c.bytes.size());
    std::copy(c.bytes.begin(), c.bytes.end(), heap.get());
    Archive inMemory(nullptr, heap.get(), c.bytes.size());
    // The mapping ends with each pass of the loop, before the next case writes the same file
    // again.
    Archive mapped(nullptr, WriteBytes("case.kiv", c.bytes).c_str());
    for (const Archive* archive : {&inMemory, &mapped}) {
      EXPECT_EQ(c.state, archive->GetState());
      EXPECT_EQ(c.a, Lookup(*archive, "a.lu"));
      EXPECT_EQ(c.b, Lookup(*archive, "b.lu"));
    }
  }
  // Every other cut as well: a lookup is either the right data or an error.
  for (size_t n = 0; n <= good.size(); ++n) {
    SCOPED_TRACE(n);
    auto heap = std::make_unique<uint8_t[]>(n);
    std::copy(good.begin(), good.begin() + static_cast<long>(n), heap.get());
    Archive archive(nullptr, heap.get(), n);
    std::string a = Lookup(archive, "a.lu");
    EXPECT_TRUE(a == "AAAA" || a == missing || a == corrupted) << a;
    std::string b = Lookup(archive, "b.lu");
    EXPECT_TRUE(b == "bbbbbbb" || b == missing || b == corrupted) << b;
  }
}

TEST_F(ArchiveTest, MissingOrUnreadableFilesGiveNoMapping) {
  Archive missing(nullptr, Path("missing.kiv").c_str());
  EXPECT_FALSE(missing.IsMapped());
  EXPECT_EQ(Archive::State::kUnmapped, missing.GetState());
  // A directory exists but cannot be mapped like a file, so it has to end up in the same state as
  // a missing one.
  Archive directory(nullptr, fRoot.c_str());
  EXPECT_FALSE(directory.IsMapped());
  EXPECT_EQ("<missing>", Lookup(directory, "a.lu"));
}

TEST_F(ArchiveTest, ExtractWritesEveryEntryIncludingEmptyOnes) {
  ArchiveBuilder b;
  b.Index({{-1, "main.lu"}, {-1, "empty.lu"}, {-1, "config.lu"}}).Data("main chunk").Data("").Data("cfg").End();
  std::string archive = WriteBytes("game.kiv", b.bytes);
  ASSERT_TRUE(Vun_MakeDirectories(Path("out").c_str()));
  // Starts at -1 so that the check for 0 proves the call sets the count.
  int errors = -1;
  EXPECT_EQ(3, Vun_ArchiveExtract(Path("out").c_str(), archive.c_str(), &errors));
  EXPECT_EQ(0, errors);
  EXPECT_EQ("main chunk", ReadText(Path("out/main.lu")));
  // Existence is checked separately, because reading a missing file would also give empty text.
  EXPECT_TRUE(fs::exists(Path("out/empty.lu")));
  EXPECT_EQ(0u, fs::file_size(Path("out/empty.lu")));
  EXPECT_EQ("cfg", ReadText(Path("out/config.lu")));

  testing::internal::CaptureStdout();
  EXPECT_TRUE(Vun_ArchiveList(archive.c_str()));
  // Sizes are right-aligned in seven columns, followed by a space and the name, in index order.
  EXPECT_EQ("     10 main.lu\n      0 empty.lu\n      3 config.lu\n", testing::internal::GetCapturedStdout());
}

TEST_F(ArchiveTest, ExtractRefusesNamesThatLeaveTheDirectory) {
  // out/sub exists beforehand, so "sub/inner.lu" is refused for its name and not because a
  // directory is missing.
  ASSERT_TRUE(Vun_MakeDirectories(Path("out/sub").c_str()));
  ArchiveBuilder b;
  b.Index({{-1, "../escape.lu"}, {-1, "sub/inner.lu"}, {-1, ".."}, {-1, "."}, {-1, ""}, {-1, "ok..lu"}})
      .Data("1")
      .Data("2")
      .Data("3")
      .Data("4")
      .Data("5")
      .Data("6")
      .End();
  std::string archive = WriteBytes("evil.kiv", b.bytes);
  int errors = 0;
  testing::internal::CaptureStderr();
  // The result counts the refused entries too, so 6 is returned with 5 errors. Refused entries
  // still use up their data records, and so the last name gets "6".
  EXPECT_EQ(6, Vun_ArchiveExtract(Path("out").c_str(), archive.c_str(), &errors));
  std::string messages = testing::internal::GetCapturedStderr();
  EXPECT_EQ(5, errors);
  EXPECT_NE(std::string::npos, messages.find("kiv: refusing entry name '../escape.lu'\n"));
  EXPECT_NE(std::string::npos, messages.find("kiv: refusing entry name 'sub/inner.lu'\n"));
  EXPECT_FALSE(fs::exists(Path("escape.lu")));
  EXPECT_FALSE(fs::exists(Path("out/sub/inner.lu")));
  // A name with two dots inside is an ordinary file name.
  EXPECT_EQ("6", ReadText(Path("out/ok..lu")));
  // Lists the whole directory to show that nothing else was written. Sorting makes the comparison
  // independent of the order in which the entries are returned.
  EXPECT_EQ(std::vector<std::string>({Path("out/ok..lu"), Path("out/sub")}), [&] {
    auto entries = Vun_ListDirectory(Path("out").c_str());
    std::sort(entries.begin(), entries.end());
    return entries;
  }());
}

TEST_F(ArchiveTest, ToolMessagesForFilesThatAreNotArchives) {
  std::string shortFile = WriteText("short", "vik");
  std::string wrongMagic = WriteText("wrong", "not an archive at all");
  std::string noIndex = WriteBytes("noindex", ArchiveBuilder().Data("x").End().bytes);
  // 20 bytes end after the first word of the entry, so the index is incomplete. The tools report
  // that with the same message as a wrong header.
  std::string cut = WriteBytes("cut", Cut(ArchiveBuilder().Index({{-1, "a.lu"}}).bytes, 20));
  // The entry chains to the record after the index, but that is the closing record and not data,
  // so the entry is known by name yet has no contents.
  std::string damaged = WriteBytes("damaged", ArchiveBuilder().Index({{-1, "a.lu"}}).End().bytes);
  struct Case {
    std::string path;
    std::string message;
  } cases[] = {
      {Path("missing"), "kiv: cannot open archive '" + Path("missing") + "'\n"},
      {shortFile, "kiv: file '" + shortFile + "' is not a kiv archive\n"},
      {wrongMagic, "kiv: file '" + wrongMagic + "' is not a kiv archive\n"},
      {cut, "kiv: file '" + cut + "' is not a kiv archive\n"},
      {noIndex, ""},
      {damaged, "kiv: entry 'a.lu' is corrupted\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    int errors = 0;
    testing::internal::CaptureStderr();
    // In each case nothing is extracted and one error is counted. An entry without data is left
    // out of the result, unlike one refused for its name.
    EXPECT_EQ(0, Vun_ArchiveExtract(fRoot.c_str(), c.path.c_str(), &errors));
    EXPECT_EQ(c.message, testing::internal::GetCapturedStderr());
    EXPECT_EQ(1, errors);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    EXPECT_FALSE(Vun_ArchiveList(c.path.c_str()));
    EXPECT_EQ(c.message, testing::internal::GetCapturedStderr());
    // Standard output has its own capture, to show that a failed listing prints nothing there.
    EXPECT_EQ("", testing::internal::GetCapturedStdout());
  }
}

TEST(ArchiveCursorTest, WalksRecordsWithinTheFile) {
  ArchiveBuilder b;
  b.Index({{-1, "a.lu"}}).Data("xyz").End();
  Vun::ArchiveCursor cursor(b.bytes.data(), b.bytes.size());
  ASSERT_TRUE(cursor.IsValid());
  // The cursor starts behind the header. ReadTag takes two words and so moves to 12, and the
  // relative Seek over 24 bytes of index payload reaches the data record at 36.
  EXPECT_EQ(4u, cursor.GetPosition());
  uint32_t tag = 0, length = 0, word = 0;
  ASSERT_TRUE(cursor.ReadTag(&tag, &length));
  EXPECT_EQ(1u, tag);
  EXPECT_EQ(24u, length);
  ASSERT_TRUE(cursor.Seek(length, true));
  ASSERT_TRUE(cursor.ReadTag(&tag, &length));
  EXPECT_EQ(2u, tag);
  ASSERT_TRUE(cursor.ReadWord(&word));
  EXPECT_EQ(3u, word);
  // Skips the padded data, not its true size: "xyz" has size 3 but takes 4 bytes. Moving by 3
  // would put the next tag out of step.
  ASSERT_TRUE(cursor.Seek(4, true));
  ASSERT_TRUE(cursor.ReadTag(&tag, &length));
  EXPECT_EQ(0xFFFFFFFFu, tag);
  // Standing exactly at the end is a legal position. Reading from there, seeking one byte further
  // or seeking to a negative position is refused.
  EXPECT_EQ(b.Size(), cursor.GetPosition());
  EXPECT_FALSE(cursor.ReadWord(&word));
  EXPECT_FALSE(cursor.Seek(-1, false));
  EXPECT_FALSE(cursor.Seek(1, true));

  // A name whose length runs past the end is not read.
  ArchiveBuilder names;
  // The builder's header still comes first, so the first name's length word is at 4, its text ends
  // at 12, and the oversized length follows there.
  names.Word(3).Text("abc", 4).Word(0x7FFFFFFF);
  Vun::ArchiveCursor nameCursor(names.bytes.data(), names.bytes.size());
  const char* name = nullptr;
  uint32_t n = 0;
  ASSERT_TRUE(nameCursor.ReadName(&name, &n));
  EXPECT_EQ("abc", std::string(name, n));
  EXPECT_FALSE(nameCursor.SkipName());
  // The failed skip leaves the cursor in front of the bad length word instead of behind it.
  EXPECT_EQ(12u, nameCursor.GetPosition());

  // Four bytes hold the header alone. A valid cursor needs something after it.
  EXPECT_FALSE(Vun::ArchiveCursor(b.bytes.data(), 4).IsValid());
}

}  // namespace
