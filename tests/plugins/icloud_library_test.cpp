// plugin.iCloud over the local cloud folder: the key-value store's change
// events, and documents with their confinement and conflict versions.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "KestroCloudStore.h"
#include "KestroICloudLibrary.h"
#include "Vun_HostNotificationCenter.h"
#include "Vun_HostRunLoop.h"
#include "plugin_host_fixture.h"

namespace {

namespace fs = std::filesystem;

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

// Runs Lua snippets against the plugin and compares the events they cause as single text lines.
// The recorder is loaded again for each test, and some tests also open the store or write the
// files directly to play the part of another device.
class ICloudLibraryTest : public VunTest::PluginHostTest {
protected:
    void SetUp() override {
        // The base class goes first: the recorder script can only run once the host is set up.
        PluginHostTest::SetUp();
        Run(kRecorder);
    }

    // Runs the call, then the main queue; answers the last event's line.
    std::string Event(const std::string& call) {
        // Emptying the list first makes "nil" mean that this call caused no event, instead of
        // showing a line left by an earlier one.
        Run("lines = {}");
        Run(call);
        // Completion events wait in the main queue, so without draining it last() would be read
        // before they arrive.
        fHost.GetRunLoop().DrainMainQueue();
        return Global("last()");
    }

    // With no name this is the cloud folder itself, with a trailing slash.
    std::string Cloud(const std::string& name = "") const { return fPlatform.fRoot + "/iCloud/" + name; }
    std::string Document(const std::string& name) const { return Cloud("containers/default/Documents/" + name); }
};

// CloudKeyValueStore takes values already encoded, unlike iCloud.set, which is given Lua values.
// The temporary value is released here because the encoded string does not need it. The length
// comes from strlen, so text with a zero byte would be cut.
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
    // Sending only its own changes brings nothing new to this side, so the listener is not called.
    EXPECT_EQ("nil", Event("assert(iCloud.synchronize())"));

    Kestro::CloudKeyValueStore other(Cloud("KeyValueStore"));
    // The second store has to synchronize before it sees the file's content; finding "mine" then
    // shows that the plugin's synchronize wrote it.
    ASSERT_TRUE(other.Synchronize(nullptr));
    EXPECT_NE(nullptr, other.Get("mine"));
    other.Set("theirs", Encoded("two"));
    other.Set("both", Encoded("there"));
    ASSERT_TRUE(other.Synchronize(nullptr));

    // The key is changed on both sides now. This side's change is still pending, so it wins, and
    // "both" is left out of the keys of the event: only "theirs" has changed for the Lua side.
    Run("iCloud.set('both', 'local wins')");
    EXPECT_EQ("iCloudKVSEvent serverChange false false keys=theirs", Event("assert(iCloud.synchronize())"));
    EXPECT_EQ("two", Global("iCloud.get('theirs')"));
    EXPECT_EQ("local wins", Global("iCloud.get('both')"));

    // Removing the listener stops the events.
    other.Set("theirs", Encoded("three"));
    ASSERT_TRUE(other.Synchronize(nullptr));
    // Without a listener the incoming change is still merged, as the value read next shows; only
    // the event is gone.
    EXPECT_EQ("nil", Event("iCloud.setKVSListener(nil); assert(iCloud.synchronize())"));
    EXPECT_EQ("three", Global("iCloud.get('theirs')"));
}

// A store that would be larger than a read takes is not saved: the one on
// disk, readable, is kept, and the store saves again once it fits.
TEST_F(ICloudLibraryTest, AStoreTooLargeToReadBackIsNotSaved) {
    Kestro::CloudKeyValueStore store(Cloud("KeyValueStore"));
    store.Set("kept", Encoded("yes"));
    ASSERT_TRUE(store.Synchronize(nullptr));
    const auto before = fs::file_size(Cloud("KeyValueStore"));

    // The value alone is as long as the whole file may be, so together with its key and the other
    // entry the store must exceed the limit.
    store.Set("huge", std::string(Kestro::kCloudStoreFileLimit, 'x'));
    EXPECT_FALSE(store.Synchronize(nullptr));
    EXPECT_EQ(before, fs::file_size(Cloud("KeyValueStore")));
    // A fresh store reads the file from scratch, which shows that the refused save left it
    // readable and not merely the same size.
    Kestro::CloudKeyValueStore reader(Cloud("KeyValueStore"));
    ASSERT_TRUE(reader.Synchronize(nullptr));
    EXPECT_NE(nullptr, reader.Get("kept"));
    EXPECT_EQ(nullptr, reader.Get("huge"));

    // The failed save leaves the oversized value pending in memory. Taking it out is what lets the
    // next synchronize succeed and carry "later" to the file.
    store.Remove("huge");
    store.Set("later", Encoded("too"));
    EXPECT_TRUE(store.Synchronize(nullptr));
    ASSERT_TRUE(reader.Synchronize(nullptr));
    EXPECT_NE(nullptr, reader.Get("later"));
}

TEST_F(ICloudLibraryTest, ChangeReasonsGiveTypeAndError) {
    Run("iCloud.setKVSListener(record)");
    // Each line holds the expected event type and isError. Reason 7 stands for values the plugin
    // has no type for: they give "unknown" and are not flagged as errors.
    const struct {
        int reason;
        const char* line;
    } cases[] = {{0, "serverChange false"},   {1, "initialSync false"},   {2, "quotaViolation true"},
                 {3, "accountChange true"},   {7, "unknown false"}};
    for (const auto& c : cases) {
        Run("lines = {}");
        Kestro::CloudStoreChange change;
        change.reason = c.reason;
        // Posting the notification directly reaches reasons that the local store would not readily
        // produce. The listener runs within Post, so the queue is not drained here.
        fHost.GetNotificationCenter().Post(Kestro::kCloudStoreChangedNotification, nullptr, std::any(change));
        // The closing "false" says that there is no error field, even for the two reasons with
        // isError set. No keys are given in the change, so the line has no "keys=" part.
        EXPECT_EQ(std::string("iCloudKVSEvent ") + c.line + " false", Global("last()")) << c.reason;
    }
    Run("lines = {}");
    // A notification without a CloudStoreChange in it has no reason to report and must not reach
    // the Lua listener.
    fHost.GetNotificationCenter().Post(Kestro::kCloudStoreChangedNotification);
    EXPECT_EQ("nil", Global("last()"));
}

TEST_F(ICloudLibraryTest, DocumentsAreWrittenReadListedAndDeleted) {
    EXPECT_EQ("iCloudDocEvent docInit false false", Event("iCloud.docInit({onComplete = record})"));
    // Without onComplete there is no event to wait for, but the write still has to happen.
    EXPECT_EQ("nil", Event("iCloud.docWrite({filename = 'quiet.txt', contents = 'q'})"));
    EXPECT_EQ("q", Read(Document("quiet.txt")));
    EXPECT_EQ("iCloudDocEvent docWrite false false",
              Event("iCloud.docWrite({filename = 'save.bin', contents = 'a\\0b', onComplete = record})"));
    EXPECT_EQ(std::string("a\0b", 3), Read(Document("save.bin")));
    // The content is compared inside Lua, where strings carry their length, so the zero byte
    // cannot cut the comparison short.
    Event("iCloud.docRead({filename = 'save.bin', onComplete = function(e) got = e.contents end})");
    EXPECT_EQ("true", Global("got == 'a\\0b'"));
    EXPECT_EQ("iCloudDocEvent docList false false files=quiet.txt,save.bin",
              Event("iCloud.docList({onComplete = record})"));
    EXPECT_EQ("iCloudDocEvent docCheck false false", Event("iCloud.docCheck({filename = 'save.bin', onComplete = record})"));
    // Checking for a missing document sets isError but gives no error field, while reading one,
    // further down, gives both.
    EXPECT_EQ("iCloudDocEvent docCheck true false", Event("iCloud.docCheck({filename = 'none', onComplete = record})"));
    EXPECT_EQ("iCloudDocEvent docDelete false false", Event("iCloud.docDelete({filename = 'save.bin', onComplete = record})"));
    EXPECT_FALSE(fs::exists(Document("save.bin")));
    EXPECT_EQ("iCloudDocEvent docRead true true", Event("iCloud.docRead({filename = 'save.bin', onComplete = record})"));
    // With no conflicts the event has no conflicts field at all, not an empty table; the recorder
    // writes that as "conflicts=nil".
    EXPECT_EQ("iCloudDocEvent docConflicts false false conflicts=nil",
              Event("iCloud.docConflicts({filename = 'quiet.txt', onComplete = record})"));
}

// Names never leave the container's Documents folder.
TEST_F(ICloudLibraryTest, DocumentNamesStayInTheContainer) {
    // The names try a parent folder, the two dot entries, a subfolder and an absolute path. All
    // are refused with isError but no error field, for writing and reading alike.
    for (const char* name : {"../escape.txt", "..", ".", "sub/file.txt", "/tmp/kestro-icloud-abs"}) {
        EXPECT_EQ("iCloudDocEvent docWrite true false",
                  Event(std::string("iCloud.docWrite({filename = '") + name + "', contents = 'x', onComplete = record})"))
            << name;
        EXPECT_EQ("iCloudDocEvent docRead true false",
                  Event(std::string("iCloud.docRead({filename = '") + name + "', onComplete = record})"))
            << name;
    }
    // This is where "../escape.txt" would end up if it were joined to the Documents path
    // unchecked.
    EXPECT_FALSE(fs::exists(Cloud("containers/default/escape.txt")));
    EXPECT_FALSE(fs::exists("/tmp/kestro-icloud-abs"));
    // A container name cannot climb out either.
    Event("iCloud.docWrite({containerId = '../..', filename = 'c.txt', contents = 'x', onComplete = record})");
    // The container name is altered instead of refused: in "../.." the leading dot and the slash
    // turn into underscores, giving the single folder name "_._..", which lies inside containers.
    EXPECT_TRUE(fs::exists(Cloud("containers/_._../Documents/c.txt")));
}

TEST_F(ICloudLibraryTest, WarningsNameTheFunction) {
    // The order of the checks shows in the rows: docCheck({filename = ''}) has no callback either,
    // yet the filename is what gets reported. The texts are compared literally, including where
    // they say "invalid" and where "empty".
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
        // The log is not cleared between the rows. That works because the warnings all differ, so
        // no row can pass on the text of another; a new row needs a warning of its own.
        EXPECT_TRUE(fLog.Contains(c.warning)) << c.call;
    }
    // The set call refused for its boolean value must not have stored anything under 'k'.
    EXPECT_EQ("nil", Global("iCloud.get('k')"));
}

// The document changed on another device since this one last saw it: the
// next write keeps the other device's copy as a conflict version.
TEST_F(ICloudLibraryTest, AConflictingWriteKeepsTheOtherVersion) {
    // The first write leaves a known state behind and creates the folders that the two streams
    // below need, since std::ofstream makes none.
    Event("iCloud.docWrite({filename = 'game.sav', contents = 'mine 1'})");
    {
        // Writing past the plugin imitates a sync from elsewhere: one file holds the document, the
        // one in Origins names the device that wrote it. Both streams are temporaries, closed at
        // the end of their statements, so the content is on disk before the next write.
        std::ofstream(Document("game.sav"), std::ios::binary) << "theirs";
        std::ofstream(Cloud("containers/default/Origins/game.sav"), std::ios::binary) << "Other Device";
    }
    Event("iCloud.docWrite({filename = 'game.sav', contents = 'mine 2'})");
    EXPECT_EQ("iCloudDocEvent docConflicts false false conflicts=1",
              Event("iCloud.docConflicts({filename = 'game.sav', onComplete = record})"));
    // The recorder keeps the first conflict in the global "conflict"; the checks here and the
    // calls below rely on it.
    EXPECT_EQ("Other Device", Global("conflict.origin"));
    EXPECT_EQ("true", Global("conflict.time > 0"));
    EXPECT_EQ("true", Global("conflict.dataHandle:sub(1, 7) == 'file://'"));
    // The handle leads to the other device's content, while docRead gives this side's newer write:
    // the conflict is kept beside the document and does not replace it.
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


// ---------------------------------------------------------------------------
// Records

const char kRecordHelpers[] = R"lua(
function show(v)
    if type(v) ~= "table" then return tostring(v) end
    local keys = {}
    for k in pairs(v) do keys[#keys + 1] = k end
    table.sort(keys)
    local parts = {}
    for _, k in ipairs(keys) do parts[#parts + 1] = k .. "=" .. show(v[k]) end
    return "{" .. table.concat(parts, ",") .. "}"
end
function recordEvent(event)
    local parts = {event.type, tostring(event.isError), tostring(event.errorCode)}
    if event.record then parts[#parts + 1] = "record=" .. event.record:metadata().recordName end
    if event.recordName then parts[#parts + 1] = "name=" .. event.recordName end
    if event.recordArray then
        local names = {}
        for i, r in ipairs(event.recordArray) do names[i] = r:metadata().recordName end
        parts[#parts + 1] = "array=" .. table.concat(names, ",")
    end
    lines[#lines + 1] = table.concat(parts, " ")
end
)lua";

TEST_F(ICloudLibraryTest, RecordValuesConvertBothWays) {
    Run(kRecordHelpers);
    Run("r = iCloud.recordCreate({type = 'T', recordName = 'one'})");
    // Each row gives a Lua value to set and what get returns for it, always as a table with a
    // type. A location without longitude gives nil, and a reference drops the action 'none'. In
    // the array, true and the nested array are left out and the rest close up, so 'b' moves from
    // position 3 to 2.
    const struct {
        const char* value;
        const char* got;
    } cases[] = {
        {"5", "{number=5,type=number}"},
        {"'text'", "{string=text,type=string}"},
        {"{type = 'number', number = 2.5}", "{number=2.5,type=number}"},
        {"{type = 'date', time = 86400}", "{time=86400,type=date}"},
        {"{type = 'data', data = 'ab'}", "{data=ab,type=data}"},
        {"{type = 'location', latitude = 1, longitude = 2}", "{latitude=1,longitude=2,type=location}"},
        {"{type = 'location', latitude = 1}", "nil"},
        {"{type = 'asset', path = 'x.png'}", "{path=x.png,type=asset}"},
        {"{type = 'reference', recordName = 'other', action = 'deleteSelf'}",
         "{action=deleteSelf,recordName=other,type=reference}"},
        {"{type = 'reference', recordName = 'other', zoneName = 'z', action = 'none'}",
         "{recordName=other,type=reference,zoneName=z}"},
        {"{type = 'array', array = {1, true, 'b', {type = 'array', array = {2}}}}",
         "{array={1={number=1,type=number},2={string=b,type=string}},type=array}"},
        {"true", "nil"},
        {"{type = 'unknown'}", "nil"},
    };
    for (const auto& c : cases) {
        // The field is set to 5 first, so that "nil" in the table means that an unusable value
        // removes the field; if it were merely ignored, the 5 would still be there.
        Run(std::string("r:set('f', 5); r:set('f', ") + c.value + ")");
        EXPECT_EQ(c.got, Global("show(r:get('f'))"))
            << c.value;
    }
    Run("r:set('f', {type = 'data', data = 'a\\0b'})");
    EXPECT_EQ("true", Global("r:get('f').data == 'a\\0b'"));
    EXPECT_EQ("nil", Global("r:get(1)"));
    Run("r:set('f', nil)");
    // The field was the record's only one, so setting it to nil must leave an empty table.
    EXPECT_EQ("{}", Global("show(r:table())"));
}

TEST_F(ICloudLibraryTest, RecordsAreSavedFetchedQueriedAndDeleted) {
    Run(kRecordHelpers);
    Run("r = iCloud.recordCreate({type = 'T', table = {n = 1, s = 'x', skip = true}})");
    // Without a recordName one is made up, hence the check on its length only. No zoneName means
    // the default zone.
    EXPECT_EQ("true", Global("#r:metadata().recordName > 10 and r:metadata().zoneName == nil"));
    // The creation time appears only with the first save, which fills in the metadata of this same
    // Lua object, as the check after the save shows.
    EXPECT_EQ("nil", Global("r:metadata().creationTime"));
    EXPECT_EQ("{n={number=1,type=number},s={string=x,type=string}}", Global("show(r:table())"));
    EXPECT_EQ("recordSave false nil record=" + Global("r:metadata().recordName"),
              Event("r:save({onComplete = recordEvent})"));
    EXPECT_EQ("true", Global("r:metadata().creationTime > 0 and r:metadata().creatorUserRecordID.recordName ~= nil"));

    // A zone must exist before records go into it.
    Run("z = iCloud.recordCreate({type = 'T', recordName = 'inzone', zoneName = 'games', table = {n = 2}})");
    // Saving into a zone that does not exist fails with code 26 and gives no record in the event.
    // The object stays usable: the same save succeeds once the zone has been made.
    EXPECT_EQ("recordSave true 26", Event("z:save({onComplete = recordEvent})"));
    EXPECT_EQ("recordCreateZone false nil", Event("iCloud.recordCreateZone({zoneName = 'games', onComplete = recordEvent})"));
    EXPECT_EQ("recordSave false nil record=inzone", Event("z:save({onComplete = recordEvent})"));
    EXPECT_EQ("games", Global("z:metadata().zoneName"));

    // Adds n1, n2 and n3 with n = 10, 20 and 30 to the default zone, next to the first record with
    // n = 1. An empty table is enough for save when no event is wanted.
    Run("for i = 1, 3 do iCloud.recordCreate({type = 'T', recordName = 'n' .. i, table = {n = i * 10}}):save({}) end");
    // The parameter 20 takes the place of %@, so n2 and n3 match. The record in the zone 'games'
    // is not looked at, because the query names no zone.
    EXPECT_EQ("recordQuery false nil array=n2,n3",
              Event("iCloud.recordQuery({type = 'T', query = 'n >= %@', queryParams = {20}, onComplete = recordEvent})"));
    // Both = and == compare for equality, and NOT applies to the comparison after it: 10 and 30
    // pass the brackets and neither is below 5.
    EXPECT_EQ("recordQuery false nil array=n1,n3",
              Event("iCloud.recordQuery({type = 'T', query = '(n == 10 OR n = 30) AND NOT n < 5', onComplete = recordEvent})"));
    EXPECT_EQ("recordQuery false nil array=inzone",
              Event("iCloud.recordQuery({type = 'T', zoneName = 'games', query = 'TRUEPREDICATE', onComplete = recordEvent})"));
    // Parameters are values, never predicate text.
    EXPECT_EQ("recordQuery false nil array=",
              Event("iCloud.recordQuery({type = 'T', query = 's == %@', queryParams = {\"x' OR 1 == 1\"}, onComplete = recordEvent})"));
    // In turn: a missing operand, a placeholder without a parameter, an unknown operator, an open
    // bracket, text after the end, and no predicate at all. Each must fail as a whole with code 12
    // instead of running the part that parses. The [[ ]] quoting lets the quote in the last one
    // through unescaped.
    for (const char* bad : {"n ==", "n == %@", "n ~ 1", "(n == 1", "n == 1 extra", "'; DROP TABLE records; --"}) {
        EXPECT_EQ("recordQuery true 12", Event(std::string("iCloud.recordQuery({type = 'T', query = [[") + bad +
                                               "]], onComplete = recordEvent})"))
            << bad;
    }

    EXPECT_EQ("recordFetch false nil record=n2", Event("iCloud.recordFetch({recordName = 'n2', onComplete = recordEvent})"));
    Event("iCloud.recordFetch({recordName = 'n2', onComplete = function(e) fetched = e.record end})");
    EXPECT_EQ("{number=20,type=number}", Global("show(fetched:get('n'))"));
    EXPECT_EQ("recordDelete false nil", Event("iCloud.recordDelete({recordName = 'n2', onComplete = recordEvent})"));
    // Code 11 answers for a record that is not there, and deleting it a second time gets the same
    // code rather than passing silently.
    EXPECT_EQ("recordFetch true 11", Event("iCloud.recordFetch({recordName = 'n2', onComplete = recordEvent})"));
    EXPECT_EQ("recordDelete true 11", Event("iCloud.recordDelete({recordName = 'n2', onComplete = recordEvent})"));
    // The public database is another database.
    EXPECT_EQ("recordFetch true 11",
              Event("iCloud.recordFetch({database = 'public', recordName = 'n1', onComplete = recordEvent})"));
}

TEST_F(ICloudLibraryTest, FetchMultipleSendsEachRecordThenTheWhole) {
    Run(kRecordHelpers);
    Run("for _, n in ipairs({'a', 'b'}) do iCloud.recordCreate({type = 'T', recordName = n}):save({}) end");
    Run("lines = {}");
    // Names may be given as strings or as tables with a recordName; the 7 is neither and is passed
    // over without an event. A missing record gets its own event with code 11, but the closing
    // event is still no error and lists only the records found, a and b.
    Run("iCloud.recordFetchMultiple({recordNameArray = {'a', 'missing', {recordName = 'b'}, 7}, onRecord = recordEvent, "
        "onComplete = recordEvent})");
    // Drained by hand, as Event would answer only the last line and this test is about the whole
    // sequence and its order.
    fHost.GetRunLoop().DrainMainQueue();
    EXPECT_EQ("recordFetchMultiple_OnRecord false nil record=a name=a|"
              "recordFetchMultiple_OnRecord true 11 name=missing|"
              "recordFetchMultiple_OnRecord false nil record=b name=b|"
              "recordFetchMultiple false nil array=a,b",
              Global("table.concat(lines, '|')"));
}

TEST_F(ICloudLibraryTest, RecordWarnings) {
    const struct {
        const char* call;
        const char* warning;
    } cases[] = {
        {"iCloud.recordAccountStatus({})", "iCloud.recordGetAccountStatus() - onComplete parameter is missing or empty"},
        {"iCloud.recordCreate()", "iCloud.recordCreate() - didn't receive parameters table"},
        {"assert(iCloud.recordCreate({type = ''}) == nil)", "iCloud.recordCreate() - record type must be non empty string"},
        {"iCloud.recordFetch('x')", "iCloud.recordFetch() - didn't receive parameters table"},
        {"iCloud.recordFetch({recordName = 'x'})", "iCloud.recordFetch() - invalid parameters"},
        {"iCloud.recordFetchMultiple({onComplete = record})", "iCloud.recordFetchMultiple() - invalid parameters"},
        {"iCloud.recordQuery({type = 'T', onComplete = record})", "iCloud.recordQuery() - invalid parameters"},
        {"iCloud.recordDelete({})", "iCloud.recordDelete() - invalid parameters"},
        {"iCloud.recordCreateZone({})", "iCloud.recordCreateZone() - invalid parameters"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ("nil", Event(c.call)) << c.call;
        EXPECT_TRUE(fLog.Contains(c.warning)) << c.call;
    }
    // A method called on something that is not a record raises.
    Run("r = iCloud.recordCreate({type = 'T'})");
    // Called with a dot, get receives the plain table as its record. A non-zero result means that
    // Lua raised an error, whose message is left on the stack and is popped next.
    EXPECT_NE(0, luaL_dostring(L, "r.get({}, 'x')"));
    lua_pop(L, 1);
}

} // namespace
