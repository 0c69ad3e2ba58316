// The records of plugin.iCloud: typed records in zones of a public and a
// private database per container, kept in an SQLite file in the local cloud
// folder, and the record functions and record objects scripts use.
#pragma once

#include "KestroCloudStore.h"

extern "C" {
#include "lua.h"
}

#include <map>
#include <memory>
#include <string>
#include <vector>

struct sqlite3;

namespace Kestro {

extern const char kCloudDefaultZoneName[];
extern const char kCloudDefaultOwnerName[];

struct CloudRecordID {
    std::string name;
    std::string zone = kCloudDefaultZoneName;
    std::string owner = kCloudDefaultOwnerName;
};

struct CloudRecordValue {
    enum Kind { kString, kNumber, kDate, kData, kLocation, kAsset, kReference, kArray };
    Kind kind = kString;
    std::string text;     // string, data, asset path, referenced record name
    double number = 0;    // number, date (seconds since 1970), latitude
    double longitude = 0; // location
    std::string zone, owner; // reference
    bool deleteSelf = false; // reference
    std::vector<CloudRecordValue> items; // array
};

struct CloudRecord {
    std::string type;
    CloudRecordID id;
    std::map<std::string, CloudRecordValue> fields;
    bool known = false; // came from or went to a database: the times and users below are set
    double created = 0;
    double modified = 0;
    std::string creator;
    std::string lastModifier;
};

// An answer of the record store: the error code is 0 on success.
struct CloudRecordError {
    int code = 0;
    std::string message;
};

// Codes of the errors the record store answers with.
enum CloudRecordErrorCode {
    kCloudErrorInternal = 1,
    kCloudErrorUnknownItem = 11,
    kCloudErrorInvalidArguments = 12,
    kCloudErrorZoneNotFound = 26,
};

class CloudRecordDatabases {
public:
    explicit CloudRecordDatabases(std::string path);
    ~CloudRecordDatabases();

    // database: the container and "public" or "private".
    CloudRecordError Save(const std::string& database, CloudRecord& record);
    CloudRecordError Fetch(const std::string& database, const CloudRecordID& id, CloudRecord& record);
    CloudRecordError Delete(const std::string& database, const CloudRecordID& id);
    CloudRecordError CreateZone(const std::string& database, const std::string& zone, const std::string& owner);
    // predicate: the parsed query; arguments fill its %@ in order.
    CloudRecordError Query(const std::string& database, const std::string& type, const std::string& zone,
                           const std::string& owner, const std::string& predicate,
                           const std::vector<CloudRecordValue>& arguments, std::vector<CloudRecord>& records);

private:
    CloudRecordError Open();
    bool ZoneExists(const std::string& database, const std::string& zone, const std::string& owner);

    std::string fPath;
    sqlite3* fDb = nullptr;
};

// Whether the predicate matches the record, for the predicate forms the
// store understands; false with an error for anything else.
bool EvaluateCloudPredicate(const std::string& predicate, const std::vector<CloudRecordValue>& arguments,
                            const CloudRecord& record, bool& matches, std::string& error);

std::string EncodeCloudFields(const std::map<std::string, CloudRecordValue>& fields);
bool DecodeCloudFields(const std::string& bytes, std::map<std::string, CloudRecordValue>& fields);

struct PluginICloudHolder;

// The Lua side.
namespace CloudRecordsLua {
void Register(lua_State* L); // the "CloudKitRecord" metatable
int recordAccountStatus(lua_State* L);
int recordCreate(lua_State* L);
int recordFetch(lua_State* L);
int recordFetchMultiple(lua_State* L);
int recordQuery(lua_State* L);
int recordDelete(lua_State* L);
int recordCreateZone(lua_State* L);
} // namespace CloudRecordsLua

} // namespace Kestro
