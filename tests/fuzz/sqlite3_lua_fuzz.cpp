// Fuzzes the `sqlite3` module with hostile SQL and values through Lua: an
// in-memory database runs the text through exec with a row callback, the
// row iterators and a prepared statement whose parameters get the values,
// while SQL functions written in Lua answer, fail, or touch the database
// from inside a call. Every call either answers or raises a Lua error.
//
// The input is a statement, two values and a choice of what the Lua
// functions do (FuzzedDataProvider). A statement may legitimately run for
// ever (a recursive query) or ask for a gigabyte (zeroblob): every
// connection of this process gets a step budget and a small length limit,
// so that only the module's own faults are reported. A function that runs
// the statement again does so a few levels deep only, so that an input does
// not spend its time recursing to the interpreter's limit of nested calls.

#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "Vun_LuaSqlite3.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
#include "lualib.h"
}

namespace {

const char kScript[] = R"lua(
local sqlite3, sql, a, b, mode = ...
local db = sqlite3.open_memory()
local depth = 0
db:create_function("f", -1, function(ctx, ...)
  local n = select("#", ...)
  if mode == 1 then error("f failed") end
  if mode == 2 then return ctx:result_error(a) end
  if mode == 3 and depth < 4 then
    depth = depth + 1
    pcall(db.exec, db, sql)
    depth = depth - 1
  end
  if mode == 4 then pcall(db.close, db) end
  if mode == 5 then return ctx:result_blob(b) end
  if n > 0 then ctx:result((...)) else ctx:result_text(a) end
end, a)
pcall(db.exec, db, "CREATE TABLE t(x, y TEXT, z BLOB); INSERT INTO t VALUES (1, 'one', x'00ff'), (2.5, NULL, 'z')")
local rows = 0
pcall(db.exec, db, sql, function(ud, count, values, names)
  rows = rows + 1
  for i = 1, count do local _ = tostring(values[i]) .. tostring(names[i]) end
  if mode == 6 then error("callback failed") end
  if mode == 7 then pcall(db.close, db) end
  return rows > 100 and 1 or 0
end, b)
pcall(function() local n = 0 for row in db:nrows(sql) do n = n + 1 if n > 100 then break end end end)
pcall(function() local n = 0 for x, y in db:urows(sql) do n = n + 1 if n > 100 then break end end end)
pcall(function() local n = 0 for r in db:rows(sql) do n = n + 1 if n > 100 then break end end end)
local ok, stmt = pcall(db.prepare, db, sql)
if ok and type(stmt) == "userdata" then
  pcall(stmt.bind_values, stmt, a, b, 1.5, nil, true, -7)
  pcall(stmt.bind_names, stmt, {a = a, [1] = b, x = 3})
  pcall(stmt.bind, stmt, mode + 1, b)
  pcall(stmt.bind_blob, stmt, 1, b)
  pcall(stmt.bind_parameter_name, stmt, mode)
  pcall(stmt.bind_parameter_count, stmt)
  for _ = 1, 3 do
    local okStep, result = pcall(stmt.step, stmt)
    pcall(stmt.get_values, stmt)
    pcall(stmt.get_named_values, stmt)
    pcall(stmt.get_names, stmt)
    pcall(stmt.get_types, stmt)
    pcall(stmt.get_named_types, stmt)
    pcall(stmt.get_value, stmt, mode - 1)
    pcall(stmt.get_name, stmt, mode)
    pcall(stmt.get_type, stmt, 0)
    pcall(stmt.columns, stmt)
    if not okStep or result ~= sqlite3.ROW then break end
  end
  pcall(stmt.reset, stmt)
  pcall(function() for row in stmt:nrows() do break end end)
  if mode % 2 == 0 then pcall(stmt.finalize, stmt) end
end
pcall(db.errmsg, db)
pcall(db.changes, db)
pcall(sqlite3.complete, sql)
if mode ~= 8 then pcall(db.close, db) end
)lua";

constexpr size_t kMaxSql = 512;
constexpr size_t kMaxValue = 64;
// Virtual-machine steps a statement may take, counted in thousands.
constexpr int kStepBudget = 200;
int gSteps = 0;

int Progress(void*) { return ++gSteps > kStepBudget ? 1 : 0; }

int Bound(sqlite3* db, char**, const sqlite3_api_routines*) {
  sqlite3_limit(db, SQLITE_LIMIT_LENGTH, 1 << 20);
  sqlite3_limit(db, SQLITE_LIMIT_SQL_LENGTH, 1 << 16);
  sqlite3_progress_handler(db, 1000, Progress, nullptr);
  return SQLITE_OK;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sqlite3_auto_extension(reinterpret_cast<void (*)()>(&Bound));
  sqlite3_hard_heap_limit64(int64_t(256) << 20);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider provider(data, size);
  const std::string sql = provider.ConsumeRandomLengthString(kMaxSql);
  const std::string a = provider.ConsumeRandomLengthString(kMaxValue);
  const std::string b = provider.ConsumeRandomLengthString(kMaxValue);
  const int mode = provider.ConsumeIntegralInRange<int>(0, 9);
  gSteps = 0;

  lua_State* L = luaL_newstate();
  luaL_openlibs(L);
  if (luaL_loadstring(L, kScript) != 0) {
    abort();
  }
  Vun::LuaSqlite3::Open(L);
  lua_pushlstring(L, sql.data(), sql.size());
  lua_pushlstring(L, a.data(), a.size());
  lua_pushlstring(L, b.data(), b.size());
  lua_pushinteger(L, mode);
  if (lua_pcall(L, 5, 0, 0) != 0) {
    abort();
  }
  lua_close(L);
  return 0;
}
