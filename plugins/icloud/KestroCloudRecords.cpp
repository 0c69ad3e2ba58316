/*
 * Keeps typed records as rows of an SQLite file and answers queries by testing the rows of one
 * type against a predicate text. A record's fields travel as one byte string: EncodeCloudFields
 * builds it for a save, and DecodeCloudFields takes it apart when a row is read. The public
 * operations of the databases class open the file on first need and then run short-lived prepared
 * statements on the shared handle. Query parses the predicate once without a record to find
 * errors, then evaluates it afresh for the rows it reads. Failures come back as a code with a
 * message, where code 0 means success.
 */
#include "KestroCloudRecords.h"

#include "KestroCloudEncoding.h"

#include <sqlite3.h>
#include <uuid/uuid.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <filesystem>

namespace Kestro {

// ZoneExists accepts this zone and owner together without a row in the zones table, so they need
// no CreateZone.
const char kCloudDefaultZoneName[] = "_defaultZone";
const char kCloudDefaultOwnerName[] = "__defaultOwner__";

namespace {

// The user that Save enters as creator and last modifier.
const char kLocalUser[] = "__defaultOwner__";

// ---------------------------------------------------------------------------
// Field encoding: a tag, then the value (counts and texts as the cloud
// encoding writes them).

void PutNumber(std::string& out, double number) {
    // The eight bytes go out in the machine's own order, unlike the counts, whose byte order is
    // fixed.
    out.append(reinterpret_cast<const char*>(&number), sizeof number);
}
bool GetNumber(const std::string& in, size_t& at, double& number) {
    // at must not be beyond in.size(), or the unsigned subtraction would wrap to a huge number and
    // pass this test. The readers keep to that by moving at only after a check.
    if (in.size() - at < sizeof number) {
        return false;
    }
    // Copied because at can be any offset, and a double may not be read directly from an unaligned
    // address.
    std::memcpy(&number, in.data() + at, sizeof number);
    at += sizeof number;
    return true;
}

// Writes the same members in the same order for every kind, used or not, so the decoder needs no
// case per kind. The tag is 'A' plus the kind: kString gives 'A', kArray gives 'H'. A plain number
// takes 34 bytes: 1 tag, 4 for the empty text, 16 for two doubles, 8 for empty zone and owner, 1
// flag and 4 for the item count. Changing this order or the order of Kind makes stored records
// unreadable or misread.
void EncodeValue(std::string& out, const CloudRecordValue& v) {
    out.push_back(static_cast<char>('A' + v.kind));
    PutBytes(out, v.text);
    PutNumber(out, v.number);
    PutNumber(out, v.longitude);
    PutBytes(out, v.zone);
    PutBytes(out, v.owner);
    out.push_back(v.deleteSelf ? 1 : 0);
    PutCount(out, static_cast<uint32_t>(v.items.size()));
    for (const CloudRecordValue& item : v.items) {
        EncodeValue(out, item);
    }
}

// Mirrors EncodeValue member by member and answers false at the first part that is cut short or
// out of range; v may then be half filled. A field's value enters at depth 0 and array items go
// one deeper, so the limit of 2 bounds the recursion on damaged bytes.
bool DecodeValue(const std::string& in, size_t& at, CloudRecordValue& v, int depth) {
    if (at >= in.size() || depth > 2) {
        return false;
    }
    // A tag outside 'A' to 'H' is refused before the cast, so kind stays usable as an index and in
    // switches.
    const int kind = in[at++] - 'A';
    if (kind < CloudRecordValue::kString || kind > CloudRecordValue::kArray) {
        return false;
    }
    v.kind = static_cast<CloudRecordValue::Kind>(kind);
    uint32_t count = 0;
    // The last test makes sure that the flag byte read next exists.
    if (!GetBytes(in, at, v.text) || !GetNumber(in, at, v.number) || !GetNumber(in, at, v.longitude) ||
        !GetBytes(in, at, v.zone) || !GetBytes(in, at, v.owner) || at >= in.size()) {
        return false;
    }
    v.deleteSelf = in[at++] != 0;
    if (!GetCount(in, at, count)) {
        return false;
    }
    // count comes from the stored bytes, so no memory is reserved from it; a count that is too
    // large ends at the first item that cannot be read.
    for (uint32_t i = 0; i < count; ++i) {
        CloudRecordValue item;
        if (!DecodeValue(in, at, item, depth + 1)) {
            return false;
        }
        v.items.push_back(std::move(item));
    }
    return true;
}

// Seconds since 1970 with their fraction, as the created and modified columns hold them.
double Now() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

// ---------------------------------------------------------------------------
// Predicates: TRUEPREDICATE, FALSEPREDICATE, comparisons of a field with an
// argument (%@), a number or a quoted string (==, =, !=, <>, <, <=, >, >=,
// BEGINSWITH, CONTAINS), NOT, AND (&&), OR (||) and parentheses. The text
// is only ever read here; arguments are values, never text to parse.

class PredicateParser {
public:
    // A recursive descent parser that computes the result while it reads. Or calls And, And calls
    // Not, Not calls Primary, so AND binds tighter: "a == 1 OR b == 2 AND c == 3" means a OR (b
    // AND c). Text and arguments are held by reference and must outlive the parser. With a null
    // record it only checks the syntax and the number of arguments. Use one parser per Parse, as
    // the position and the next argument are not reset.
    PredicateParser(const std::string& text, const std::vector<CloudRecordValue>& arguments, const CloudRecord* record)
        : fText(text), fArguments(arguments), fRecord(record) {}

    bool Parse(bool& result, std::string& error) {
        result = Or();
        SkipSpace();
        // Or stops at the first thing it cannot continue with, so leftover text, as in "a == 1 b",
        // has to be turned into an error here.
        if (fError.empty() && fAt != fText.size()) {
            fError = "unexpected text at " + std::to_string(fAt);
        }
        error = fError;
        return fError.empty();
    }

private:
    void SkipSpace() {
        while (fAt < fText.size() && std::isspace(static_cast<unsigned char>(fText[fAt]))) {
            ++fAt;
        }
    }
    // Takes the word, in any letter case, if it comes next after spaces; otherwise only the spaces
    // are consumed and another word can be tried.
    bool Word(const char* word) {
        SkipSpace();
        const size_t n = std::strlen(word);
        if (fText.size() - fAt < n || strncasecmp(fText.c_str() + fAt, word, n) != 0) {
            return false;
        }
        // A word of letters must end where the text's word ends, so OR is not found in "order".
        // Symbols have no such rule, which lets "a=1" be read without spaces.
        if (std::isalpha(static_cast<unsigned char>(word[0])) && fAt + n < fText.size() &&
            (std::isalnum(static_cast<unsigned char>(fText[fAt + n])) || fText[fAt + n] == '_')) {
            return false;
        }
        fAt += n;
        return true;
    }
    bool Or() {
        bool value = And();
        while (fError.empty() && (Word("OR") || Word("||"))) {
            // The right side is parsed before the values are combined, even when the left side
            // already decides. Inside the || it would be skipped, leaving its text unread and its
            // %@ arguments unused. And does the same.
            const bool right = And();
            value = value || right;
        }
        return value;
    }
    bool And() {
        bool value = Not();
        while (fError.empty() && (Word("AND") || Word("&&"))) {
            const bool right = Not();
            value = value && right;
        }
        return value;
    }
    bool Not() {
        if (Word("NOT") || Word("!")) {
            // Each NOT is a level of recursion as a parenthesis is.
            if (!Deeper()) {
                return false;
            }
            const bool value = !Not();
            --fDepth;
            return value;
        }
        return Primary();
    }
    // Bounds the recursion, and so the stack, for any query text. Primary takes a level too, so 31
    // nested parentheses around a comparison reach 32 and pass, while 32 parentheses reach 33 and
    // fail. Levels are not given back on failure, as the error ends the parse.
    bool Deeper() {
        if (++fDepth > 32) {
            fError = "predicate nested too deeply";
            return false;
        }
        return true;
    }
    bool Primary() {
        if (!Deeper()) {
            return false;
        }
        bool value = false;
        if (Word("(")) {
            value = Or();
            if (fError.empty() && !Word(")")) {
                fError = "missing )";
            }
        } else if (Word("TRUEPREDICATE")) {
            value = true;
        } else if (Word("FALSEPREDICATE")) {
            value = false;
        } else {
            value = Comparison();
        }
        --fDepth;
        return value;
    }
    // Reads field, operator and operand in full before it looks at the record, so syntax errors
    // are found even if the field is absent or there is no record.
    bool Comparison() {
        SkipSpace();
        const size_t start = fAt;
        while (fAt < fText.size() && (std::isalnum(static_cast<unsigned char>(fText[fAt])) || fText[fAt] == '_')) {
            ++fAt;
        }
        if (start == fAt) {
            fError = "expected a field name at " + std::to_string(start);
            return false;
        }
        const std::string key = fText.substr(start, fAt - start);
        // The longer symbols must come before their own beginnings: with "<" tried first, "a <= 5"
        // would leave "= 5" to be read as the operand.
        static const char* const kOperators[] = {"==", "!=", "<>", "<=", ">=", "=", "<", ">", "BEGINSWITH", "CONTAINS"};
        const char* op = nullptr;
        for (const char* candidate : kOperators) {
            if (Word(candidate)) {
                op = candidate;
                break;
            }
        }
        if (!op) {
            fError = "expected a comparison after " + key;
            return false;
        }
        CloudRecordValue operand;
        if (!Operand(operand)) {
            return false;
        }
        if (!fRecord) {
            return false;
        }
        auto field = fRecord->fields.find(key);
        // A missing field makes any comparison false, != included. With no field a, "a != 1" is
        // false, but "NOT a == 1" is true.
        if (field == fRecord->fields.end()) {
            return false;
        }
        return Compare(field->second, op, operand);
    }
    // Reads a %@, a quoted string or a number. Each %@ takes the next argument in text order;
    // arguments left over at the end are not an error.
    bool Operand(CloudRecordValue& value) {
        SkipSpace();
        if (Word("%@")) {
            if (fNextArgument >= fArguments.size()) {
                fError = "more %@ than query parameters";
                return false;
            }
            value = fArguments[fNextArgument++];
            return true;
        }
        if (fAt < fText.size() && (fText[fAt] == '"' || fText[fAt] == '\'')) {
            const char quote = fText[fAt++];
            // The string runs to the next quote of the same sort, with no escapes, so a text with
            // one sort of quote has to be wrapped in the other or passed as an argument.
            const size_t end = fText.find(quote, fAt);
            if (end == std::string::npos) {
                fError = "unterminated string";
                return false;
            }
            value.kind = CloudRecordValue::kString;
            value.text = fText.substr(fAt, end - fAt);
            fAt = end + 1;
            return true;
        }
        const char* begin = fText.c_str() + fAt;
        char* end = nullptr;
        // strtod handles sign, fraction and exponent, and end shows how far it read; an unmoved
        // end means there was no number.
        const double number = std::strtod(begin, &end);
        if (end == begin) {
            fError = "expected a value at " + std::to_string(fAt);
            return false;
        }
        fAt += static_cast<size_t>(end - begin);
        value.kind = CloudRecordValue::kNumber;
        value.number = number;
        return true;
    }
    // Values compare only within their own kind. A date field against the literal 5 is a date
    // against a number, so of all operators only != and <> hold; a date has to come in as a %@
    // argument.
    static bool Compare(const CloudRecordValue& field, const std::string& op, const CloudRecordValue& operand) {
        const bool numeric = (field.kind == CloudRecordValue::kNumber || field.kind == CloudRecordValue::kDate) &&
                             field.kind == operand.kind;
        const bool textual = field.kind == CloudRecordValue::kString && operand.kind == CloudRecordValue::kString;
        if (op == "BEGINSWITH" || op == "CONTAINS") {
            // Searching backwards from position 0 tests just the beginning of the text. An empty
            // operand matches any string field.
            return textual && (op == "BEGINSWITH" ? field.text.rfind(operand.text, 0) == 0
                                                  : field.text.find(operand.text) != std::string::npos);
        }
        // References are equal when name, zone and owner all agree. They have no order, so < and
        // its like are false.
        if (field.kind == CloudRecordValue::kReference && operand.kind == CloudRecordValue::kReference) {
            const bool same = field.text == operand.text && field.zone == operand.zone && field.owner == operand.owner;
            return op == "==" || op == "=" ? same : (op == "!=" || op == "<>") ? !same : false;
        }
        // Reached by mismatched kinds and by kinds without a comparison here, such as data,
        // locations and arrays: they count as different.
        if (!numeric && !textual) {
            return op == "!=" || op == "<>";
        }
        // Texts are ordered character by character, not by numeric value, so "10" comes before
        // "9".
        const int order = numeric ? (field.number < operand.number ? -1 : field.number > operand.number ? 1 : 0)
                                  : field.text.compare(operand.text) < 0 ? -1
                                  : field.text.compare(operand.text) > 0 ? 1
                                                                         : 0;
        if (op == "==" || op == "=") return order == 0;
        if (op == "!=" || op == "<>") return order != 0;
        if (op == "<") return order < 0;
        if (op == "<=") return order <= 0;
        if (op == ">") return order > 0;
        // ">=" is the one operator left at this point.
        return order >= 0;
    }

    const std::string& fText;
    const std::vector<CloudRecordValue>& fArguments;
    const CloudRecord* fRecord;
    size_t fAt = 0;
    size_t fNextArgument = 0;
    int fDepth = 0;
    // Empty while parsing goes well. Once it is set, the loops in Or and And stop, and the values
    // still being returned have no meaning.
    std::string fError;
};

// Owns one prepared statement for the length of a scope. If preparing fails, s stays null and the
// following sqlite3_step reports an error instead of a row or completion, so callers check just
// the step. Parameters count from 1, columns from 0.
struct Statement {
    sqlite3_stmt* s = nullptr;
    Statement(sqlite3* db, const char* sql) { sqlite3_prepare_v2(db, sql, -1, &s, nullptr); }
    ~Statement() { sqlite3_finalize(s); }
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so temporaries can be bound, such as the
    // encoded fields in Save.
    void Bind(int i, const std::string& text) { sqlite3_bind_text(s, i, text.data(), int(text.size()), SQLITE_TRANSIENT); }
    void BindBlob(int i, const std::string& bytes) {
        sqlite3_bind_blob(s, i, bytes.data(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    void Bind(int i, double number) { sqlite3_bind_double(s, i, number); }
    // Takes the column's bytes with their length, so zero bytes inside survive. NULL and empty
    // values give a null pointer and become an empty string.
    std::string Text(int i) const {
        const void* bytes = sqlite3_column_blob(s, i);
        return bytes ? std::string(static_cast<const char*>(bytes), size_t(sqlite3_column_bytes(s, i))) : std::string();
    }
};

// Relies on the column order that the SELECTs in Fetch and Query share. The fields are decoded
// last, so on false the other members are already filled in and the record should be dropped.
bool ReadRecordRow(Statement& st, CloudRecord& record) {
    // Columns: name zone owner type created modified creator modifier fields
    record.id.name = st.Text(0);
    record.id.zone = st.Text(1);
    record.id.owner = st.Text(2);
    record.type = st.Text(3);
    record.created = sqlite3_column_double(st.s, 4);
    record.modified = sqlite3_column_double(st.s, 5);
    record.creator = st.Text(6);
    record.lastModifier = st.Text(7);
    record.known = true;
    record.fields.clear();
    return DecodeCloudFields(st.Text(8), record.fields);
}

CloudRecordError Error(int code, std::string message) {
    return CloudRecordError{code, std::move(message)};
}

} // namespace

// A count, then key and value pairs in the map's key order. No fields at all still gives four
// bytes, the count 0.
std::string EncodeCloudFields(const std::map<std::string, CloudRecordValue>& fields) {
    std::string out;
    PutCount(out, static_cast<uint32_t>(fields.size()));
    for (const auto& [key, value] : fields) {
        PutBytes(out, key);
        EncodeValue(out, value);
    }
    return out;
}

// Adds to the map without clearing it, and a key that occurs twice keeps its last value. On false,
// the fields decoded so far remain in the map.
bool DecodeCloudFields(const std::string& bytes, std::map<std::string, CloudRecordValue>& fields) {
    size_t at = 0;
    uint32_t count = 0;
    if (!GetCount(bytes, at, count)) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        std::string key;
        CloudRecordValue value;
        if (!GetBytes(bytes, at, key) || !DecodeValue(bytes, at, value, 0)) {
            return false;
        }
        fields[key] = std::move(value);
    }
    // Bytes left over mean that the data does not fit this encoding, so they count as damage too.
    return at == bytes.size();
}

bool EvaluateCloudPredicate(const std::string& predicate, const std::vector<CloudRecordValue>& arguments,
                            const CloudRecord& record, bool& matches, std::string& error) {
    PredicateParser parser(predicate, arguments, &record);
    return parser.Parse(matches, error);
}

CloudRecordDatabases::CloudRecordDatabases(std::string path) : fPath(std::move(path)) {}

CloudRecordDatabases::~CloudRecordDatabases() {
    if (fDb) {
        sqlite3_close(fDb);
    }
}

// Called first by each public operation and does nothing once the file is open. Every failure
// leaves fDb null, so the next operation tries again from the start.
CloudRecordError CloudRecordDatabases::Open() {
    if (fDb) {
        return {};
    }
    if (fPath.empty()) {
        return Error(kCloudErrorInternal, "The record store has no folder");
    }
    std::error_code code;
    // The result code is not looked at: if the folder cannot be made, sqlite3_open fails and
    // reports it.
    std::filesystem::create_directories(std::filesystem::path(fPath).parent_path(), code);
    if (SQLITE_OK != sqlite3_open(fPath.c_str(), &fDb)) {
        // SQLite usually hands out a handle even when opening fails; it carries the message and
        // still has to be closed, after the message is copied.
        std::string message = fDb ? sqlite3_errmsg(fDb) : "cannot open the record store";
        sqlite3_close(fDb);
        fDb = nullptr;
        return Error(kCloudErrorInternal, message);
    }
    // A record's identity is database, zone, owner and name. The type is not part of it, so a save
    // under a used name replaces the record even if its type differs.
    const char* schema =
        "CREATE TABLE IF NOT EXISTS zones (db TEXT, zone TEXT, owner TEXT, PRIMARY KEY (db, zone, owner));"
        "CREATE TABLE IF NOT EXISTS records (db TEXT, zone TEXT, owner TEXT, name TEXT, type TEXT, created REAL,"
        " modified REAL, creator TEXT, modifier TEXT, fields BLOB, PRIMARY KEY (db, zone, owner, name));";
    char* message = nullptr;
    if (SQLITE_OK != sqlite3_exec(fDb, schema, nullptr, nullptr, &message)) {
        CloudRecordError error = Error(kCloudErrorInternal, message ? message : "cannot set up the record store");
        sqlite3_free(message);
        sqlite3_close(fDb);
        fDb = nullptr;
        return error;
    }
    return {};
}

// Needs an open database. Zones belong to one database: a zone created in the private one does not
// exist in the public one.
bool CloudRecordDatabases::ZoneExists(const std::string& database, const std::string& zone, const std::string& owner) {
    if (zone == kCloudDefaultZoneName && owner == kCloudDefaultOwnerName) {
        return true;
    }
    Statement st(fDb, "SELECT 1 FROM zones WHERE db = ?1 AND zone = ?2 AND owner = ?3");
    st.Bind(1, database);
    st.Bind(2, zone);
    st.Bind(3, owner);
    return SQLITE_ROW == sqlite3_step(st.s);
}

// Writes the whole record and updates its times and users in place, so the caller's object shows
// what was stored. The last save wins; no comparison with the stored modification time is made.
CloudRecordError CloudRecordDatabases::Save(const std::string& database, CloudRecord& record) {
    if (CloudRecordError error = Open(); error.code) {
        return error;
    }
    if (!ZoneExists(database, record.id.zone, record.id.owner)) {
        return Error(kCloudErrorZoneNotFound, "Zone does not exist");
    }
    const double now = Now();
    CloudRecord stored;
    // Creation time and creator survive from the stored row whatever the caller's record says,
    // since the replacing insert below would otherwise lose them.
    if (Fetch(database, record.id, stored).code == 0) {
        record.created = stored.created;
        record.creator = stored.creator;
    } else {
        record.created = now;
        record.creator = kLocalUser;
    }
    record.modified = now;
    record.lastModifier = kLocalUser;
    // A replaced row gets a new rowid, so a record that is saved again moves to the end of Query's
    // order.
    Statement st(fDb, "INSERT OR REPLACE INTO records (db, zone, owner, name, type, created, modified, creator,"
                      " modifier, fields) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
    st.Bind(1, database);
    st.Bind(2, record.id.zone);
    st.Bind(3, record.id.owner);
    st.Bind(4, record.id.name);
    st.Bind(5, record.type);
    st.Bind(6, record.created);
    st.Bind(7, record.modified);
    st.Bind(8, record.creator);
    st.Bind(9, record.lastModifier);
    st.BindBlob(10, EncodeCloudFields(record.fields));
    if (SQLITE_DONE != sqlite3_step(st.s)) {
        return Error(kCloudErrorInternal, sqlite3_errmsg(fDb));
    }
    record.known = true;
    return {};
}

// A zone that was never created is not told apart here: the lookup finds no row and answers with
// the unknown item code.
CloudRecordError CloudRecordDatabases::Fetch(const std::string& database, const CloudRecordID& id,
                                             CloudRecord& record) {
    if (CloudRecordError error = Open(); error.code) {
        return error;
    }
    Statement st(fDb, "SELECT name, zone, owner, type, created, modified, creator, modifier, fields FROM records"
                      " WHERE db = ?1 AND zone = ?2 AND owner = ?3 AND name = ?4");
    st.Bind(1, database);
    st.Bind(2, id.zone);
    st.Bind(3, id.owner);
    st.Bind(4, id.name);
    if (SQLITE_ROW != sqlite3_step(st.s)) {
        return Error(kCloudErrorUnknownItem, "Record not found");
    }
    if (!ReadRecordRow(st, record)) {
        return Error(kCloudErrorInternal, "The stored record is damaged");
    }
    return {};
}

CloudRecordError CloudRecordDatabases::Delete(const std::string& database, const CloudRecordID& id) {
    if (CloudRecordError error = Open(); error.code) {
        return error;
    }
    Statement st(fDb, "DELETE FROM records WHERE db = ?1 AND zone = ?2 AND owner = ?3 AND name = ?4");
    st.Bind(1, database);
    st.Bind(2, id.zone);
    st.Bind(3, id.owner);
    st.Bind(4, id.name);
    if (SQLITE_DONE != sqlite3_step(st.s)) {
        return Error(kCloudErrorInternal, sqlite3_errmsg(fDb));
    }
    // Deleting nothing is a success to SQLite, so the count of changed rows has to tell whether
    // the record existed.
    if (sqlite3_changes(fDb) == 0) {
        return Error(kCloudErrorUnknownItem, "Record not found");
    }
    return {};
}

CloudRecordError CloudRecordDatabases::CreateZone(const std::string& database, const std::string& zone,
                                                  const std::string& owner) {
    if (CloudRecordError error = Open(); error.code) {
        return error;
    }
    // Creating a zone that exists already is ignored and counts as success.
    Statement st(fDb, "INSERT OR IGNORE INTO zones (db, zone, owner) VALUES (?1, ?2, ?3)");
    st.Bind(1, database);
    st.Bind(2, zone);
    st.Bind(3, owner);
    if (SQLITE_DONE != sqlite3_step(st.s)) {
        return Error(kCloudErrorInternal, sqlite3_errmsg(fDb));
    }
    return {};
}

// Appends the matches to records, oldest rowid first. The predicate is checked before the zone, so
// a bad predicate in a missing zone reports the predicate.
CloudRecordError CloudRecordDatabases::Query(const std::string& database, const std::string& type,
                                             const std::string& zone, const std::string& owner,
                                             const std::string& predicate,
                                             const std::vector<CloudRecordValue>& arguments,
                                             std::vector<CloudRecord>& records) {
    if (CloudRecordError error = Open(); error.code) {
        return error;
    }
    // The predicate is checked once on its own, so a bad one fails even
    // when there is nothing to match.
    bool ignored = false;
    std::string message;
    if (!PredicateParser(predicate, arguments, nullptr).Parse(ignored, message)) {
        return Error(kCloudErrorInvalidArguments, "Invalid predicate: " + message);
    }
    if (!ZoneExists(database, zone, owner)) {
        return Error(kCloudErrorZoneNotFound, "Zone does not exist");
    }
    Statement st(fDb, "SELECT name, zone, owner, type, created, modified, creator, modifier, fields FROM records"
                      " WHERE db = ?1 AND zone = ?2 AND owner = ?3 AND type = ?4 ORDER BY rowid");
    st.Bind(1, database);
    st.Bind(2, zone);
    st.Bind(3, owner);
    st.Bind(4, type);
    while (SQLITE_ROW == sqlite3_step(st.s)) {
        CloudRecord record;
        bool matches = false;
        // A row that cannot be decoded is left out and does not fail the query. Each evaluation
        // uses a new parser, so the arguments are handed out from the first one again for every
        // record.
        if (ReadRecordRow(st, record) && EvaluateCloudPredicate(predicate, arguments, record, matches, message) &&
            matches) {
            records.push_back(std::move(record));
        }
    }
    return {};
}

// 36 characters of an upper-case UUID; the buffer has one more for the closing zero.
std::string NewRecordName() {
    uuid_t id;
    uuid_generate(id);
    char text[37];
    uuid_unparse_upper(id, text);
    return text;
}

} // namespace Kestro
