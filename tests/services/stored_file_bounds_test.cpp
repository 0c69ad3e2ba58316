// Files the engine writes and reads back later may be replaced meanwhile by a
// pipe, a folder, a device or a huge file. Each store then reads as empty,
// at once and without holding the file's size in memory.
#include "KestroCloudStore.h"
#include "KestroGameCenterCache.h"
#include "KestroGameCenterService.h"
#include "Vun_File.h"
#include "Vun_HostRunLoop.h"
#include "Vun_HostUserDefaults.h"
#include "Vun_LinuxPaymentQueue.h"
#include "Vun_PreferenceStore.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

namespace {

struct StoreCase {
    const char* name;
    size_t limit;
    // Writes a store holding one value at path.
    std::function<void(const std::string&)> write;
    // Whether the store at path gives that value back.
    std::function<bool(const std::string&)> holdsValue;
};

const StoreCase kStores[] = {
    {"preferences", size_t(8) << 20,
     [](const std::string& path) {
         std::ofstream(path, std::ios::binary) << "kestro-preferences 1\n"
                                               << Vun::PreferenceValue::kTypeString << " 1 1 1\nckv\n";
     },
     [](const std::string& path) {
         Vun::PreferenceStore store(path);
         return !store.Get("c", "k").HasFailed();
     }},
    {"user defaults", size_t(8) << 20,
     [](const std::string& path) {
         Vun::HostUserDefaults defaults(path);
         defaults.SetString("k", "v");
         defaults.Synchronize();
     },
     [](const std::string& path) {
         Vun::HostUserDefaults defaults(path);
         return defaults.Find("k") != nullptr;
     }},
    {"key-value store", Kestro::kCloudStoreFileLimit,
     [](const std::string& path) {
         Kestro::CloudKeyValueStore store(path);
         store.Set("k", "v");
         store.Synchronize(nullptr);
     },
     [](const std::string& path) {
         Kestro::CloudKeyValueStore store(path);
         return store.Synchronize(nullptr) && store.Get("k") != nullptr;
     }},
    {"document", Kestro::kCloudDocumentFileLimit,
     [](const std::string& path) { std::ofstream(path, std::ios::binary) << "v"; },
     [](const std::string& path) { return Kestro::ReadWholeFile(path, Kestro::kCloudDocumentFileLimit).has_value(); }},
    {"score cache", size_t(8) << 20,
     [](const std::string& path) {
         Kestro::GameCenterCache cache(path);
         cache.SetUp();
         cache.SetBestScore("G:1", "high", 5);
     },
     [](const std::string& path) { return Kestro::GameCenterCache(path).GetBestScore("G:1", "high").has_value(); }},
    {"store catalogue", size_t(8) << 20,
     [](const std::string& path) { std::ofstream(path, std::ios::binary) << R"({"canMakePayments": false})"; },
     [](const std::string& path) {
         Vun::HostRunLoop runLoop;
         return !Vun::LinuxPaymentQueue(runLoop, path, path + "-data", "com.example.game").CanMakePayments();
     }},
    {"Game Center definitions", kVunDataFileLimit,
     [](const std::string& path) {
         std::ofstream(path, std::ios::binary) << R"({"localPlayer": {"playerID": "G:7", "alias": "defined"}})";
     },
     [](const std::string& path) {
         return Kestro::GameCenterService(path, path + "-data").GetLocalPlayer().fAlias == "defined";
     }},
};

enum class Replacement { None, Pipe, Folder, Oversized, EndlessDevice };

struct ReplacementCase {
    const char* name;
    Replacement kind;
};

const ReplacementCase kReplacements[] = {
    {"a pipe", Replacement::Pipe},
    {"a folder", Replacement::Folder},
    {"a file past the limit", Replacement::Oversized},
    {"a link to /dev/zero", Replacement::EndlessDevice},
};

// Puts the replacement at path; a file past the limit is the store itself
// grown sparse, so that only the size check can tell it from a good one.
void Replace(const std::string& path, Replacement kind, size_t limit) {
    switch (kind) {
        case Replacement::None: break;
        case Replacement::Pipe:
            std::filesystem::remove(path);
            ASSERT_EQ(0, mkfifo(path.c_str(), 0600));
            break;
        case Replacement::Folder:
            std::filesystem::remove(path);
            ASSERT_TRUE(std::filesystem::create_directory(path));
            break;
        case Replacement::Oversized: {
            const int fd = open(path.c_str(), O_WRONLY);
            ASSERT_GE(fd, 0);
            EXPECT_EQ(0, ftruncate(fd, static_cast<off_t>(limit) + 1));
            close(fd);
            break;
        }
        case Replacement::EndlessDevice:
            std::filesystem::remove(path);
            std::filesystem::create_symlink("/dev/zero", path);
            break;
    }
}

// Runs the reading in a child that an alarm ends should it block or read
// for ever; its memory is capped where the build allows it. The child's
// exit status: 0 with the value, 1 without it.
int ReadInChild(const StoreCase& store, const std::string& path) {
    const pid_t child = fork();
    if (child == 0) {
        alarm(20);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
        const rlimit memory{size_t(1) << 30, size_t(1) << 30};
        setrlimit(RLIMIT_AS, &memory);
#endif
        _exit(store.holdsValue(path) ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return WEXITSTATUS(status);
}

class StoredFileBoundsTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kestro-stored-bounds-XXXXXX";
        fFolder = mkdtemp(pattern);
    }
    void TearDown() override { std::filesystem::remove_all(fFolder); }

    std::string fFolder;
};

TEST_F(StoredFileBoundsTest, AReplacedStoreReadsAsEmptyAtOnce) {
    for (const StoreCase& store : kStores) {
        const std::string path = fFolder + "/store";
        std::filesystem::remove_all(path);
        store.write(path);
        EXPECT_EQ(0, ReadInChild(store, path)) << store.name << " as written";
        for (const ReplacementCase& replacement : kReplacements) {
            std::filesystem::remove_all(path);
            store.write(path);
            Replace(path, replacement.kind, store.limit);
            EXPECT_EQ(1, ReadInChild(store, path)) << store.name << " replaced by " << replacement.name;
        }
        std::filesystem::remove_all(path);
    }
}

TEST_F(StoredFileBoundsTest, UserDefaultsTooLargeToReadBackAreNotWrittenOverTheLastOnes) {
    const std::string path = fFolder + "/defaults";
    {
        Vun::HostUserDefaults defaults(path);
        defaults.SetString("k", "v");
        ASSERT_TRUE(defaults.Synchronize());
        defaults.SetData("big", std::string(size_t(5) << 20, 'x'));  // twice that written out
        EXPECT_FALSE(defaults.Synchronize());
    }
    Vun::HostUserDefaults reread(path);
    EXPECT_NE(nullptr, reread.Find("k"));
    EXPECT_EQ(nullptr, reread.Find("big"));
}

} // namespace
