// The sqlite3 module where a game's Lua meets SQLite's callbacks: errors in
// Lua functions and exec callbacks, closing from inside a callback, contexts
// kept past their call, and databases collected with statements still open.

#include <gtest/gtest.h>

#include "Vun_LuaSqlite3.h"
#include "case_names.h"
#include "lua_run.h"

extern "C" {
#include "lualib.h"
}

#include <ostream>

namespace {

// Runs a table of Lua scripts against the sqlite3 module, one test for each row. A row pairs a
// script with the text its results should form; the fixture opens a fresh Lua state with the
// standard libraries and the module, and the single test body runs the script and compares. The
// scripts use in-memory databases, apart from the two rows about opening files. Adding a case
// means adding a row: name, script, expected text.
struct Case {
    const char* name;
    const char* code;
    const char* expected;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// Without it a failure would print the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Results are joined by spaces: "false true 1 0" reads as pcall failed, message found, one row
// seen, and a later exec returning 0, so the connection still works. The scripts need the lua
// delimiter because text such as boom()" would end a plain raw string. In the binding row true
// comes back as 1, and the blob "\0\1" has length 2 as its zero byte counts. Rows comparing with
// constants such as sqlite3.ABORT return a boolean, so the number stays out of the expected text.
const Case kCases[] = {
    {"FunctionErrorBecomesTheStatementsError",
     R"lua(local db = sqlite3.open_memory()
        db:create_function("boom", 0, function(ctx) error("no luck") end)
        local stmt = db:prepare("SELECT boom()")
        local code = stmt:step()
        return code == sqlite3.ERROR, db:errmsg():find("no luck") ~= nil)lua",
     "true true"},
    {"FunctionErrorEndsARowLoopWithTheMessage",
     R"lua(local db = sqlite3.open_memory()
        db:create_function("boom", 0, function(ctx) error("no luck") end)
        local ok, message = pcall(function() for v in db:urows("SELECT boom()") do end end)
        return ok, message:find("no luck") ~= nil)lua",
     "false true"},
    {"ExecCallbackErrorIsRaisedAfterTheStatementStops",
     R"lua(local db = sqlite3.open_memory()
        db:exec("CREATE TABLE t (x); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)")
        local seen = 0
        local ok, message = pcall(db.exec, db, "SELECT x FROM t", function() seen = seen + 1; error("stop here") end)
        return ok, message:find("stop here") ~= nil, seen, db:exec("SELECT 1"))lua",
     "false true 1 0"},
    {"ExecCallbackAnsweringNonZeroAborts",
     R"lua(local db = sqlite3.open_memory()
        db:exec("CREATE TABLE t (x); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2)")
        local seen = 0
        local code = db:exec("SELECT x FROM t", function() seen = seen + 1; return 1 end)
        return code == sqlite3.ABORT, seen)lua",
     "true 1"},
    {"ClosingFromInsideAFunctionIsRefused",
     R"lua(local db = sqlite3.open_memory()
        db:create_function("closer", 0, function(ctx) db:close(); ctx:result(1) end)
        local stmt = db:prepare("SELECT closer()")
        local code = stmt:step()
        return code == sqlite3.ERROR, db:errmsg():find("busy") ~= nil, db:isopen(), stmt:finalize())lua",
     "true true true 1"},
    {"AContextKeptPastItsCallRaises",
     R"lua(local db = sqlite3.open_memory()
        local kept
        db:create_function("keep", 1, function(ctx, v) kept = ctx; ctx:result(v * 2) end)
        local value
        for v in db:urows("SELECT keep(21)") do value = v end
        local ok, message = pcall(kept.result, kept, 1)
        return value, ok, message:find("invalid sqlite function context") ~= nil)lua",
     "42 false true"},
    {"FunctionUserDataAndArgumentTypes",
     R"lua(local db = sqlite3.open_memory()
        db:create_function("kinds", -1, function(ctx, ...)
            local t = {}
            for i = 1, select("#", ...) do t[#t + 1] = type((select(i, ...))) end
            ctx:result_text(ctx:user_data() .. ":" .. table.concat(t, ","))
        end, "ud")
        for v in db:urows("SELECT kinds(1, 2.5, 'x', NULL, x'00ff')") do return v end)lua",
     "ud:number,number,string,nil,string"},
    {"StatementsOutliveNothingOnceTheDatabaseCloses",
     R"lua(local db = sqlite3.open_memory()
        local stmt = db:prepare("SELECT 1")
        db:close()
        local ok = pcall(stmt.step, stmt)
        return ok, stmt:isopen(), stmt:finalize())lua",
     "false false 0"},
    {"CollectedWithStatementsOpen",
     R"lua(do
            local db = sqlite3.open_memory()
            db:create_function("f", 0, function(ctx) ctx:result(1) end)
            local a = db:prepare("SELECT f()")
            a:step()
            for v in db:urows("SELECT 1 UNION SELECT 2") do break end
        end
        collectgarbage()
        collectgarbage()
        return "collected")lua",
     "collected"},
    {"BindingChecksCountsAndIndexes",
     R"lua(local db = sqlite3.open_memory()
        local stmt = db:prepare("SELECT ?, ?")
        local a = select(2, pcall(stmt.bind_values, stmt, 1))
        local b = select(2, pcall(stmt.bind, stmt, 3, 1))
        local c = select(2, pcall(stmt.bind, stmt, 1, {}))
        stmt:bind(1, true); stmt:bind_blob(2, "\0\1")
        stmt:step()
        local x, y = stmt:get_uvalues()
        return a:find("incorrect number") ~= nil, b:find("out of range") ~= nil, c:find("invalid data type") ~= nil,
            x, #y)lua",
     "true true true 1 2"},
    {"EmptyBlobsAndTextAreEmptyStrings",
     R"lua(local db = sqlite3.open_memory()
        db:create_function("echo", 1, function(ctx, v) ctx:result_blob(v) end)
        local stmt = db:prepare("SELECT x'', zeroblob(0), '', echo(x'')")
        stmt:step()
        local a, b, c, d = stmt:get_uvalues()
        local row
        for r in db:nrows("SELECT x'' AS e") do row = r end
        return #a, #b, #c, type(d), #d, type(row.e), #row.e)lua",
     "0 0 0 string 0 string 0"},
    {"OpenReportsFailureWithCodeAndMessage",
     R"lua(local db, code, message = sqlite3.open("/nonexistent/folder/x.db")
        return db, code == sqlite3.CANTOPEN, type(message))lua",
     "nil true string"},
    {"ReadOnlyOpenRefusesWrites",
     R"lua(local path = os.tmpname()
        local db = sqlite3.open(path)
        db:exec("CREATE TABLE t (x)")
        db:close()
        local ro = sqlite3.open(path, sqlite3.OPEN_READONLY)
        local code = ro:exec("INSERT INTO t VALUES (1)")
        ro:close()
        os.remove(path)
        return code == sqlite3.READONLY)lua",
     "true"},
};

// GoogleTest builds a new fixture for each row, so functions registered or globals set by one
// script cannot reach the next.
class SqliteModule : public testing::TestWithParam<Case> {
protected:
    void SetUp() override {
        fL = luaL_newstate();
        luaL_openlibs(fL);
        // Must follow luaL_newstate and come before any script, since the scripts use the global
        // sqlite3 without requiring it.
        Vun::LuaSqlite3::Open(fL);
        // Drops the value Open leaves behind, so the script starts on an empty stack.
        lua_pop(fL, 1);
    }
    // Closing the state also collects what is left in it. Many scripts never close their database,
    // so its finalizer runs here at the latest, with statements possibly still open.
    void TearDown() override { lua_close(fL); }

    lua_State* fL = nullptr;
};

TEST_P(SqliteModule, Runs) {
    // Both strings are compared whole, so an extra, missing or reordered result fails the row just
    // as a wrong value does.
    EXPECT_EQ(GetParam().expected, KestroTest::RunLua(fL, GetParam().code));
}

// ValuesIn copies the rows, but their pointers refer to string literals and stay valid for the
// whole run.
INSTANTIATE_TEST_SUITE_P(Cases, SqliteModule, testing::ValuesIn(kCases), KestroTest::CaseName());

} // namespace
