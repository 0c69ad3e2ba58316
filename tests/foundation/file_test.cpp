/*
 * Runs the file helpers against real files, links, pipes and devices below a temporary folder that
 * is created and removed for each test. The cases cover making, listing and deleting folders,
 * copying, reading regular files up to a size limit, and replacing a file in one step. Expected
 * results include return values, messages and errno, and also what must stay untouched: link
 * targets, old content after a failed write, and the folder around the file. The last test checks
 * path names as plain text, without touching the disk.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Vun_File.h"

namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for each test, so no files carry over from one test to
// the next. Path names have no trailing separator at the root, which lets Path join with a single
// "/".
class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fRoot = Vun_MakeTempDirectory("/tmp/vun-file-test.XXXXXX");
    // A fatal failure here makes GoogleTest skip the test body. That matters because with an empty
    // root Path("a") would be "/a", outside any temporary folder.
    ASSERT_FALSE(fRoot.empty());
  }
  void TearDown() override {
    // With an error_code argument remove_all reports failure through it and throws no
    // filesystem_error, so cleanup trouble cannot hide the test's own result.
    std::error_code ignored;
    fs::remove_all(fRoot, ignored);
  }
  std::string Path(const std::string& name) const { return fRoot + "/" + name; }
  static void Write(const std::string& path, const std::string& bytes) {
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before the next call looks at it. An existing file is cut to zero length first.
    std::ofstream(path, std::ios::binary) << bytes;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  std::string fRoot;
};

TEST_F(FileTest, MakeDirectoriesCreatesMissingParentsAndAcceptsExisting) {
  // An existing folder counts as success, so callers need not check first.
  EXPECT_TRUE(Vun_MakeDirectories(fRoot.c_str()));
  ASSERT_TRUE(Vun_MakeDirectories(Path("a").c_str()));
  EXPECT_TRUE(Vun_MakeDirectories(Path("a/b/c").c_str()));
  EXPECT_TRUE(fs::is_directory(Path("a/b/c")));
  // A file in the way is not a directory path.
  Write(Path("file"), "x");
  EXPECT_FALSE(Vun_MakeDirectories(Path("file/sub").c_str()));
  EXPECT_FALSE(Vun_MakeDirectories(""));
}

TEST_F(FileTest, CopyFileCopiesEveryByte) {
  std::string big;
  for (int i = 0; i < 3000; ++i) {
    // Since 7 is odd, the values run through all 256 byte values before repeating, including zero
    // and those that are negative as signed char.
    big.push_back(static_cast<char>(i * 7));
  }
  // Sizes 0, 1, 1024 and 3000 cover an empty file, a tiny one, a round block and one that is not a
  // multiple of it. Each round after the first copies over the previous result.
  for (const std::string& content : {std::string(), std::string("x"), std::string(1024, 'k'), big}) {
    SCOPED_TRACE(content.size());
    Write(Path("from"), content);
    ASSERT_EQ(1, Vun_CopyFile(Path("from").c_str(), Path("to").c_str()));
    EXPECT_EQ(content, Read(Path("to")));
  }
}

TEST_F(FileTest, CopyFileReportsFailures) {
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Vun_CopyFile(Path("missing").c_str(), Path("to").c_str()));
  EXPECT_EQ("Vun_CopyFile: failed to open '" + Path("missing") + "' for reading\n",
            testing::internal::GetCapturedStdout());
  // The source has to be opened before the target is created, or a missing source would leave an
  // empty "to" behind.
  EXPECT_FALSE(fs::exists(Path("to")));

  Write(Path("from"), "data");
  testing::internal::CaptureStdout();
  EXPECT_EQ(0, Vun_CopyFile(Path("from").c_str(), Path("no/such/dir").c_str()));
  EXPECT_EQ("Vun_CopyFile: failed to open '" + Path("no/such/dir") + "' for writing\n",
            testing::internal::GetCapturedStdout());

  // A target that takes no bytes and a source that cannot be read are
  // failures, not a finished copy.
  EXPECT_EQ(0, Vun_CopyFile(Path("from").c_str(), "/dev/full"));
  // On Linux a folder can be opened for reading, but reading from it fails. Treating that failure
  // as end of file would report an empty copy as a success.
  EXPECT_EQ(0, Vun_CopyFile(fRoot.c_str(), Path("to").c_str()));
}

TEST_F(FileTest, ListDirectoryGivesFullPathsWithoutDotEntries) {
  Write(Path("one"), "1");
  Write(Path(".hidden"), "h");
  ASSERT_TRUE(Vun_MakeDirectories(Path("sub").c_str()));
  std::vector<std::string> entries = Vun_ListDirectory(fRoot.c_str());
  // The order of directory entries is not fixed, so both sides are compared sorted; "." comes
  // before letters in ASCII.
  std::sort(entries.begin(), entries.end());
  EXPECT_EQ((std::vector<std::string>{Path(".hidden"), Path("one"), Path("sub")}), entries);
  // A missing folder and a plain file both give an empty list, so callers cannot tell them from an
  // empty folder by the result alone.
  EXPECT_TRUE(Vun_ListDirectory(Path("missing").c_str()).empty());
  EXPECT_TRUE(Vun_ListDirectory(Path("one").c_str()).empty());
  EXPECT_TRUE(Vun_IsDirectory(Path("sub").c_str()));
  EXPECT_FALSE(Vun_IsDirectory(Path("one").c_str()));
}

TEST_F(FileTest, DeleteDirectoryRemovesNestedTreesAndDotFiles) {
  ASSERT_TRUE(Vun_MakeDirectories(Path("work/a/b").c_str()));
  Write(Path("work/.dot"), "d");
  Write(Path("work/a/file"), "f");
  Write(Path("work/a/b/.deep"), "d");
  EXPECT_TRUE(Vun_DeleteDirectory(Path("work").c_str()));
  EXPECT_FALSE(fs::exists(Path("work")));

  // A relative path that itself begins with a dot.
  ASSERT_TRUE(Vun_MakeDirectories(Path("rel/x").c_str()));
  Write(Path("rel/x/y"), "y");
  char previous[PATH_MAX];
  ASSERT_NE(nullptr, getcwd(previous, sizeof previous));
  ASSERT_EQ(0, chdir(fRoot.c_str()));
  // The result is kept and checked only after the working directory is restored, because chdir
  // affects the whole process.
  bool deleted = Vun_DeleteDirectory("./rel");
  ASSERT_EQ(0, chdir(previous));
  EXPECT_TRUE(deleted);
  EXPECT_FALSE(fs::exists(Path("rel")));
}

TEST_F(FileTest, DeleteDirectoryNeverFollowsLinksOutOfTheTree) {
  ASSERT_TRUE(Vun_MakeDirectories(Path("outside/keep").c_str()));
  Write(Path("outside/keep/precious"), "p");
  ASSERT_TRUE(Vun_MakeDirectories(Path("tree/sub").c_str()));
  // One link to a folder and one to a file are planted at different depths. Deletion has to remove
  // the links themselves; descending into "link" would destroy "precious".
  ASSERT_EQ(0, symlink(Path("outside").c_str(), Path("tree/sub/link").c_str()));
  ASSERT_EQ(0, symlink(Path("outside/keep/precious").c_str(), Path("tree/filelink").c_str()));

  EXPECT_TRUE(Vun_DeleteDirectory(Path("tree").c_str()));
  EXPECT_FALSE(fs::exists(Path("tree")));
  EXPECT_EQ("p", Read(Path("outside/keep/precious")));

  // A root that is itself a link is refused and its target left alone.
  ASSERT_EQ(0, symlink(Path("outside").c_str(), Path("rootlink").c_str()));
  testing::internal::CaptureStderr();
  EXPECT_FALSE(Vun_DeleteDirectory(Path("rootlink").c_str()));
  EXPECT_EQ("Vun_DeleteDirectory: failed for '" + Path("rootlink") + "'\n",
            testing::internal::GetCapturedStderr());
  EXPECT_EQ("p", Read(Path("outside/keep/precious")));
  // Deleting a folder that does not exist counts as a failure, not as work already done.
  EXPECT_FALSE(Vun_DeleteDirectory(Path("missing").c_str()));
}

TEST_F(FileTest, SmallHelpers) {
  Write(Path("f"), "abc");
  EXPECT_TRUE(Vun_FileExists(Path("f").c_str()));
  // The optional second argument is left alone on success. On failure it receives a heap copy of
  // the missing path, which the caller must release with free.
  char* failed = nullptr;
  EXPECT_TRUE(Vun_FileExists(Path("f").c_str(), &failed));
  EXPECT_EQ(nullptr, failed);
  EXPECT_FALSE(Vun_FileExists(Path("g").c_str(), &failed));
  ASSERT_NE(nullptr, failed);
  EXPECT_STREQ(Path("g").c_str(), failed);
  free(failed);

  EXPECT_EQ(nullptr, Vun_MapFile(-1, 0, 0, false));
  // Unmapping or syncing a null address returns 0, so a caller whose mapping failed can still run
  // its cleanup.
  EXPECT_EQ(0, Vun_UnmapFile(nullptr, 16));
  EXPECT_EQ(0, Vun_SyncMappedFile(nullptr, 16));

  // The result is the number of bytes written, so 0 stands for failure, including a negative
  // length.
  EXPECT_EQ(3, Vun_WriteFile(Path("w").c_str(), "xyz", 3));
  EXPECT_EQ("xyz", Read(Path("w")));
  EXPECT_EQ(0, Vun_WriteFile(Path("w").c_str(), "xyz", -1));
  EXPECT_EQ(0, Vun_WriteFile(Path("no/dir").c_str(), "xyz", 3));

  EXPECT_TRUE(Vun_DeleteFile(Path("w").c_str()));
  EXPECT_FALSE(Vun_DeleteFile(Path("w").c_str()));
  EXPECT_TRUE(Vun_MakeTempDirectory(Path("no/dir/XXXXXX").c_str()).empty());
  EXPECT_STREQ("/tmp", Vun_GetTempDirectory());
}

TEST_F(FileTest, ReadRegularFileReadsOnlyRegularFilesWithinTheLimit) {
  Write(Path("small"), "0123456789");
  Write(Path("empty"), "");
  ASSERT_EQ(0, mkdir(Path("folder").c_str(), 0755));
  // Opening a pipe for reading normally waits for a writer, so a reader that opened it in the
  // ordinary way would hang this test.
  ASSERT_EQ(0, mkfifo(Path("pipe").c_str(), 0644));
  // Links are followed and the target's kind decides: "link" leads to a regular file and is read,
  // "zero" leads to an endless device and is refused.
  ASSERT_EQ(0, symlink("/dev/zero", Path("zero").c_str()));
  ASSERT_EQ(0, symlink(Path("small").c_str(), Path("link").c_str()));
  struct Case {
    std::string path;
    size_t limit;
    bool read;
    std::string bytesOrReason;
  };
  // The limit is inclusive: ten bytes pass with a limit of 10 and fail with 9, and an empty file
  // passes with 0. Even SIZE_MAX does not let a device through, so the kind check does not depend
  // on the limit.
  const Case cases[] = {
      {Path("small"), 10, true, "0123456789"},
      {Path("link"), 64, true, "0123456789"},
      {Path("empty"), 0, true, ""},
      {Path("small"), 9, false, "it is larger than 9 bytes"},
      {Path("folder"), 64, false, "it is a folder"},
      {Path("pipe"), 64, false, "it is not a regular file"},
      {Path("zero"), 64, false, "it is not a regular file"},
      {"/dev/zero", SIZE_MAX, false, "it is not a regular file"},
      {Path("missing"), 64, false, "No such file or directory"},
      {"", 64, false, "No such file or directory"},
  };
  for (const Case& c : cases) {
    // Old content in the output shows that success replaces it and failure clears it, so a caller
    // cannot mistake earlier bytes for the file's.
    std::string bytes = "left over";
    std::string why;
    EXPECT_EQ(c.read, Vun_ReadRegularFile(c.path.c_str(), c.limit, bytes, &why)) << c.path;
    EXPECT_EQ(c.bytesOrReason, c.read ? bytes : why) << c.path;
    if (!c.read) {
      EXPECT_TRUE(bytes.empty()) << c.path;
    }
    // The byte vector form has to agree with the string form, and a null reason pointer is
    // accepted.
    std::vector<uint8_t> data;
    EXPECT_EQ(c.read, Vun_ReadRegularFile(c.path.c_str(), c.limit, data, nullptr)) << c.path;
    EXPECT_EQ(c.read ? c.bytesOrReason.size() : 0u, data.size()) << c.path;
    // Only the size limit is not the path's own kind.
    const bool regular = c.read || c.bytesOrReason.find("larger") != std::string::npos;
    // SIZE_MAX takes size out of the question. The ten-byte file with a limit of 9 is therefore
    // refused by the read above but still counts as regular here.
    EXPECT_EQ(regular, Vun_IsRegularFile(c.path.c_str(), SIZE_MAX, nullptr)) << c.path;
  }
}

// Whatever a previous run or another program left at a saved file's name, the
// new content lands in a regular file under that name: a link is replaced,
// not written through, a pipe is neither opened nor waited on, and nothing
// is left beside the file.
TEST_F(FileTest, SafeWritesReplaceWhatHoldsTheNameAndNeverWriteThroughIt) {
  ASSERT_EQ(0, mkdir(Path("outside").c_str(), 0755));
  ASSERT_EQ(0, mkdir(Path("saves").c_str(), 0755));
  const std::string outside = Path("outside/victim");
  // Each plant function puts something at the target name. An ASSERT inside one returns only from
  // that function, so the steps after it still run.
  struct Case {
    const char* what;
    void (*plant)(const std::string& at, const std::string& outside);
  };
  const Case cases[] = {
      {"nothing", [](const std::string&, const std::string&) {}},
      {"an old file", [](const std::string& at, const std::string&) { Write(at, "old content"); }},
      {"a link to a file elsewhere",
       [](const std::string& at, const std::string& outside) { ASSERT_EQ(0, symlink(outside.c_str(), at.c_str())); }},
      {"a link that leads nowhere",
       [](const std::string& at, const std::string& outside) {
         ASSERT_EQ(0, symlink((outside + "-missing").c_str(), at.c_str()));
       }},
      {"a pipe", [](const std::string& at, const std::string&) { ASSERT_EQ(0, mkfifo(at.c_str(), 0644)); }},
      {"a link to a device",
       [](const std::string& at, const std::string&) { ASSERT_EQ(0, symlink("/dev/null", at.c_str())); }},
  };
  // The names a writer once used beside its file hold traps too.
  const std::string beside[] = {".tmp", ".new", ".part", ".XXXXXX"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Written again for every case, so damage done in one round cannot carry over to the next.
    Write(outside, "keep me");
    const std::string target = Path("saves/store");
    c.plant(target, outside);
    for (const std::string& ending : beside) {
      // Pipes on these names would block a writer that opened them, and an exclusive create would
      // find the names taken. The helper has to pick a free name instead.
      ASSERT_EQ(0, mkfifo((target + ending).c_str(), 0644));
    }
    const std::string content = std::string("new \0 content ") + c.what;
    ASSERT_TRUE(Vun_WriteFileSafely(target.c_str(), content.data(), content.size())) << std::strerror(errno);
    struct stat info;
    // lstat describes the name itself. With stat, a link still in place would pass as the regular
    // file it leads to.
    ASSERT_EQ(0, lstat(target.c_str(), &info));
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(content, Read(target));
    EXPECT_EQ("keep me", Read(outside));
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(fs::exists(outside + "-missing"));
    // The store and the traps only: the new file took the store's name.
    EXPECT_EQ(1 + std::size(beside), Vun_ListDirectory(Path("saves").c_str()).size());
    // Clears the pipes as well; otherwise mkfifo would fail with EEXIST in the next case.
    fs::remove_all(Path("saves"));
    ASSERT_EQ(0, mkdir(Path("saves").c_str(), 0755));
  }
}

TEST_F(FileTest, ASafeWriteThatFailsKeepsTheOldFileAndLeavesNothingBeside) {
  ASSERT_EQ(0, mkdir(Path("saves").c_str(), 0755));
  const std::string target = Path("saves/store");
  Write(target, "old");

  // A stream written and given up: the old content stays.
  {
    // Without Commit, leaving the scope discards the new content and its temporary file. The
    // content is thus checked only after the closing brace.
    Vun_SafeFile file;
    ASSERT_TRUE(file.Create(target.c_str()));
    ASSERT_NE(nullptr, file.Stream());
    fputs("half", file.Stream());
  }
  EXPECT_EQ("old", Read(target));
  EXPECT_EQ(1u, Vun_ListDirectory(Path("saves").c_str()).size());

  // A stream written whole takes the name.
  {
    Vun_SafeFile file;
    ASSERT_TRUE(file.Create(target.c_str()));
    fputs("streamed", file.Stream());
    EXPECT_TRUE(file.Commit());
  }
  EXPECT_EQ("streamed", Read(target));

  // A trailing separator names a folder, so "saves/" fails with EISDIR just like an existing
  // folder, while an empty name fails with ENOENT.
  struct Case {
    std::string target;
    int error;
  };
  ASSERT_EQ(0, mkdir(Path("saves/folder").c_str(), 0755));
  const Case cases[] = {
      {Path("missing/store"), ENOENT},
      {Path("saves/folder"), EISDIR},
      {Path("saves/"), EISDIR},
      {"", ENOENT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.target);
    // Cleared so that a value left by an earlier call cannot satisfy the check.
    errno = 0;
    EXPECT_FALSE(Vun_WriteFileSafely(c.target.c_str(), "x", 1));
    EXPECT_EQ(c.error, errno) << std::strerror(errno);
  }
  EXPECT_TRUE(fs::is_directory(Path("saves/folder")));
  // Only "store" and "folder" remain, so none of the failed writes left a temporary file.
  EXPECT_EQ(2u, Vun_ListDirectory(Path("saves").c_str()).size());

  // A name chosen by the caller must be free: a link there is not followed.
  ASSERT_EQ(0, symlink(target.c_str(), Path("saves/taken").c_str()));
  Vun_SafeFile file;
  // The second argument names the temporary file and the third the final one. The link at "taken"
  // already uses the name, so creation fails with EEXIST and the file it leads to is not cut
  // short.
  EXPECT_FALSE(file.CreateAt(AT_FDCWD, Path("saves/taken").c_str(), target.c_str()));
  EXPECT_EQ(EEXIST, errno);
  EXPECT_EQ("streamed", Read(target));
}

}  // namespace

TEST(FileNameTest, ANameStaysInsideItsFolderOnlyWithoutDotDot) {
    // Judged by the text alone: "sub/../x.png" is refused although it would end up inside. Only a
    // whole ".." component counts, so "a..b.png" and "..x/y" pass, as do a leading "/", an empty
    // name and null.
    const struct {
        const char* name;
        bool inside;
    } cases[] = {
        {nullptr, true},          {"", true},           {"x.png", true},          {"sub/x.png", true},
        {"./x.png", true},        {"/x.png", true},     {"a..b.png", true},       {"..x/y", true},
        {"sub//x.png", true},     {"..", false},        {"../x.png", false},      {"sub/../x.png", false},
        {"sub/..", false},        {"/../x", false},     {"a/b/../../../x", false}, {"sub/../../x.png", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.inside, Vun_NameStaysInside(c.name)) << (c.name ? c.name : "(null)");
    }
}
