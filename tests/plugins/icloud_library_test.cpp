// plugin.iCloud over the local cloud folder: the key-value store's change
// events, and documents with their confinement and conflict versions.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "KestroCloudStore.h"
#include "KestroICloudLibrary.h"
#include "KestroLuaLibrary.h"
#include "LuaTestSupport.h"
#include "Vun_HeadlessHost.h"
#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "Vun_KestroDelegate.h"
#include "Vun_LuaLibSystem.h"

namespace {

namespace fs = std::filesystem;

class HostContext : public Vun::MKestroRuntime {
public:
    explicit HostContext(Vun::MHost& host) : fHost(host) {}
    Vun::MHost* GetAppWindow() const override { return &fHost; }
    Vun::HostViewController* GetAppViewController() const override { return nullptr; }
    lua_State* GetL() const override { return nullptr; }
    Vun::KestroPoint KestroPointToUIKitPoint(Vun::KestroPoint point) const override { return point; }
    void Suspend() override {}
    void Resume() override {}

private:
    Vun::MHost& fHost;
};

// record() makes a listener keeping each event as a line:
// "type isError errorField fields..." in lines.
const char kRecorder[] = R"lua(
iCloud = require "plugin.iCloud"
lines = {}
function record(event)
    local parts = {tostring(event.name), tostring(event.type), tostring(event.isError), tostring(event.error ~= nil)}
    if event.keys then parts[#parts + 1] = "keys=" .. table.concat(event.keys, ",") end
    if event.contents then parts[#parts + 1] = "contents=" .. event.contents end
    if event.files then parts[#parts + 1] = "files=" .. table.concat(event.files, ",") end
    if event.conflicts then
        parts[#parts + 1] = "conflicts=" .. #event.conflicts
        conflict = event.conflicts[1]
    elseif event.type == "docConflicts" then
        parts[#parts + 1] = "conflicts=nil"
    end
    lines[#lines + 1] = table.concat(parts, " ")
end
function last() return lines[#lines] end
)lua";

class ICloudLibraryTest : public ::testing::Test {
protected:
    void SetUp() override {
        L = fRuntime.VMState();
        Vun::LuaContext::InitializeLibraries(L);
        Run(VunTest::kMiniRuntime);
        KestroLibraryInitialize(L);
        Vun::LuaLibSystem::Open(L);
        lua_pop(L, 1);
        Kestro::IOSLoader::Register(L, &fContext);
        Run(kRecorder);
    }

    void Run(const char* source) { ASSERT_EQ(0, luaL_dostring(L, source)) << lua_tostring(L, -1); }
    void Run(const std::string& source) { Run(source.c_str()); }

    std::string Global(const std::string& expression) {
        const std::string code = "return tostring(" + expression + ")";
        if (luaL_dostring(L, code.c_str())) {
            std::string error = lua_tostring(L, -1);
            lua_pop(L, 1);
            return "error: " + error;
        }
        std::string result = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return result;
    }

    // Runs the call, then the main queue; answers the last event's line.
    std::string Event(const std::string& call) {
        Run("lines = {}");
        Run(call);
        fHost.GetRunLoop().DrainMainQueue();
        return Global("last()");
    }

    std::string Cloud(const std::string& name = "") const { return fPlatform.fRoot + "/iCloud/" + name; }
    std::string Document(const std::string& name) const { return Cloud("containers/default/Documents/" + name); }

    static std::string Read(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }

    Vun::HeadlessHost fHost;
    HostContext fContext{fHost};
    VunTest::TestPlatform fPlatform;
    VunTest::LogCapture fLog;
    Vun::Runtime fRuntime{fPlatform};
    lua_State* L = nullptr;
};

std::string Encoded(const char* text) {
    KestroValue* value = KestroValueNewString(text, std::strlen(text));
    std::string encoded = Kestro::EncodeCloudValue(value);
    KestroValueRelease(value);
    return encoded;
}

// Another process shares the store file: its changes come in at the next
// synchronize as a "serverChange" naming the keys, while this side's own
// unsynchronised changes win.
TEST_F(ICloudLibraryTest, ChangesFromAnotherWriterArriveAsServerChange) {
    Run("iCloud.setKVSListener(record); iCloud.set('mine', 'one'); iCloud.set('both', 'here')");
    EXPECT_EQ("nil", Event("assert(iCloud.synchronize())"));

    Kestro::CloudKeyValueStore other(Cloud("KeyValueStore"));
    ASSERT_TRUE(other.Synchronize(nullptr));
    EXPECT_NE(nullptr, other.Get("mine"));
    other.Set("theirs", Encoded("two"));
    other.Set("both", Encoded("there"));
    ASSERT_TRUE(other.Synchronize(nullptr));

    Run("iCloud.set('both', 'local wins')");
    EXPECT_EQ("iCloudKVSEvent serverChange false false keys=theirs", Event("assert(iCloud.synchronize())"));
    EXPECT_EQ("two", Global("iCloud.get('theirs')"));
    EXPECT_EQ("local wins", Global("iCloud.get('both')"));

    // Removing the listener stops the events.
    other.Set("theirs", Encoded("three"));
    ASSERT_TRUE(other.Synchronize(nullptr));
    EXPECT_EQ("nil", Event("iCloud.setKVSListener(nil); assert(iCloud.synchronize())"));
    EXPECT_EQ("three", Global("iCloud.get('theirs')"));
}

TEST_F(ICloudLibraryTest, ChangeReasonsGiveTypeAndError) {
    Run("iCloud.setKVSListener(record)");
    const struct {
        int reason;
        const char* line;
    } cases[] = {{0, "serverChange false"},   {1, "initialSync false"},   {2, "quotaViolation true"},
                 {3, "accountChange true"},   {7, "unknown false"}};
    for (const auto& c : cases) {
        Run("lines = {}");
        Kestro::CloudStoreChange change;
        change.reason = c.reason;
        fHost.GetNotificationCenter().Post(Kestro::kCloudStoreChangedNotification, nullptr, std::any(change));
        EXPECT_EQ(std::string("iCloudKVSEvent ") + c.line + " false", Global("last()")) << c.reason;
    }
    Run("lines = {}");
    fHost.GetNotificationCenter().Post(Kestro::kCloudStoreChangedNotification);
    EXPECT_EQ("nil", Global("last()"));
}

TEST_F(ICloudLibraryTest, DocumentsAreWrittenReadListedAndDeleted) {
    EXPECT_EQ("iCloudDocEvent docInit false false", Event("iCloud.docInit({onComplete = record})"));
    EXPECT_EQ("nil", Event("iCloud.docWrite({filename = 'quiet.txt', contents = 'q'})"));
    EXPECT_EQ("q", Read(Document("quiet.txt")));
    EXPECT_EQ("iCloudDocEvent docWrite false false",
              Event("iCloud.docWrite({filename = 'save.bin', contents = 'a\\0b', onComplete = record})"));
    EXPECT_EQ(std::string("a\0b", 3), Read(Document("save.bin")));
    Event("iCloud.docRead({filename = 'save.bin', onComplete = function(e) got = e.contents end})");
    EXPECT_EQ("true", Global("got == 'a\\0b'"));
    EXPECT_EQ("iCloudDocEvent docList false false files=quiet.txt,save.bin",
              Event("iCloud.docList({onComplete = record})"));
    EXPECT_EQ("iCloudDocEvent docCheck false false", Event("iCloud.docCheck({filename = 'save.bin', onComplete = record})"));
    EXPECT_EQ("iCloudDocEvent docCheck true false", Event("iCloud.docCheck({filename = 'none', onComplete = record})"));
    EXPECT_EQ("iCloudDocEvent docDelete false false", Event("iCloud.docDelete({filename = 'save.bin', onComplete = record})"));
    EXPECT_FALSE(fs::exists(Document("save.bin")));
    EXPECT_EQ("iCloudDocEvent docRead true true", Event("iCloud.docRead({filename = 'save.bin', onComplete = record})"));
    EXPECT_EQ("iCloudDocEvent docConflicts false false conflicts=nil",
              Event("iCloud.docConflicts({filename = 'quiet.txt', onComplete = record})"));
}

// Names never leave the container's Documents folder.
TEST_F(ICloudLibraryTest, DocumentNamesStayInTheContainer) {
    for (const char* name : {"../escape.txt", "..", ".", "sub/file.txt", "/tmp/kestro-icloud-abs"}) {
        EXPECT_EQ("iCloudDocEvent docWrite true false",
                  Event(std::string("iCloud.docWrite({filename = '") + name + "', contents = 'x', onComplete = record})"))
            << name;
        EXPECT_EQ("iCloudDocEvent docRead true false",
                  Event(std::string("iCloud.docRead({filename = '") + name + "', onComplete = record})"))
            << name;
    }
    EXPECT_FALSE(fs::exists(Cloud("containers/default/escape.txt")));
    EXPECT_FALSE(fs::exists("/tmp/kestro-icloud-abs"));
    // A container name cannot climb out either.
    Event("iCloud.docWrite({containerId = '../..', filename = 'c.txt', contents = 'x', onComplete = record})");
    EXPECT_TRUE(fs::exists(Cloud("containers/_._../Documents/c.txt")));
}

TEST_F(ICloudLibraryTest, WarningsNameTheFunction) {
    const struct {
        const char* call;
        const char* warning;
    } cases[] = {
        {"iCloud.set(1, 2)", "iCloud.set() - first parameter (key) must be a string"},
        {"iCloud.set('k', true)", "iCloud.set() - second parameter (value) must be a number, a string or table with "
                                  "string field names"},
        {"iCloud.get(1)", "iCloud.get() - first parameter (key) must be a string"},
        {"iCloud.delete({})", "iCloud.delete() - first parameter (key) must be a string"},
        {"iCloud.docInit({})", "iCloud.docInit() - onComplete parameter is missing or invalid"},
        {"iCloud.docList({})", "iCloud.docList() - onComplete parameter is missing or invalid"},
        {"iCloud.docWrite({contents = 'x'})", "iCloud.docWrite() - filename parameter is missing or empty"},
        {"iCloud.docWrite({filename = 'x'})", "iCloud.docWrite() - contents parameter is missing"},
        {"iCloud.docRead('name')", "iCloud.docRead() - onComplete parameter is missing or invalid"},
        {"iCloud.docCheck({filename = ''})", "iCloud.docCheck() - filename parameter is missing or empty"},
        {"iCloud.docCheck('name')", "iCloud.docCheck() - onComplete parameter is missing or empty"},
        {"iCloud.docConflicts('name')", "iCloud.docConflicts() - onComplete parameter is missing or empty"},
        {"iCloud.docResolve({})", "iCloud.docResolve() - filename parameter is missing or empty"},
        {"iCloud.docConflictData({onComplete = record})",
         "iCloud.docConflictData() - conflict parameter is missing or empty"},
        {"iCloud.docConflictData({conflict = 'file:///etc/passwd', onComplete = record})",
         "iCloud.docConflictData() - invalid parameter. This function only accepts a 'dataHandle' field from "
         "iCloud.conflictsForFile()"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ("nil", Event(c.call)) << c.call;
        EXPECT_TRUE(fLog.Contains(c.warning)) << c.call;
    }
    EXPECT_EQ("nil", Global("iCloud.get('k')"));
}

// The document changed on another device since this one last saw it: the
// next write keeps the other device's copy as a conflict version.
TEST_F(ICloudLibraryTest, AConflictingWriteKeepsTheOtherVersion) {
    Event("iCloud.docWrite({filename = 'game.sav', contents = 'mine 1'})");
    {
        std::ofstream(Document("game.sav"), std::ios::binary) << "theirs";
        std::ofstream(Cloud("containers/default/Origins/game.sav"), std::ios::binary) << "Other Device";
    }
    Event("iCloud.docWrite({filename = 'game.sav', contents = 'mine 2'})");
    EXPECT_EQ("iCloudDocEvent docConflicts false false conflicts=1",
              Event("iCloud.docConflicts({filename = 'game.sav', onComplete = record})"));
    EXPECT_EQ("Other Device", Global("conflict.origin"));
    EXPECT_EQ("true", Global("conflict.time > 0"));
    EXPECT_EQ("true", Global("conflict.dataHandle:sub(1, 7) == 'file://'"));
    EXPECT_EQ("iCloudDocEvent docConflictData false false contents=theirs",
              Event("iCloud.docConflictData({conflict = conflict.dataHandle, onComplete = record})"));
    EXPECT_EQ("iCloudDocEvent docRead false false contents=mine 2",
              Event("iCloud.docRead({filename = 'game.sav', onComplete = record})"));
    EXPECT_EQ("iCloudDocEvent docResolve false false", Event("iCloud.docResolve({filename = 'game.sav', onComplete = record})"));
    EXPECT_EQ("iCloudDocEvent docConflicts false false conflicts=nil",
              Event("iCloud.docConflicts({filename = 'game.sav', onComplete = record})"));
    // A resolved version's handle is no longer read.
    EXPECT_EQ("nil", Event("iCloud.docConflictData({conflict = conflict.dataHandle, onComplete = record})"));
}

} // namespace
