// The `sqlite3` module: SQLite 3 databases for games, with the functions,
// database and statement methods and constants that games written against
// the common Lua binding (its 0.9 series) use. The SQL a game gives is run as
// given; values reach SQL only through bound parameters, never by pasting
// them into the text.
//
//   local db = sqlite3.open(system.pathForFile("data.db", system.DocumentsDirectory))
//   local insert = db:prepare("INSERT INTO scores VALUES (?, ?)")
//   insert:bind_values(name, points); insert:step(); insert:reset()
//   for row in db:nrows("SELECT * FROM scores") do print(row.name) end
//
// Preloaded: require("sqlite3") opens it.
#pragma once

struct lua_State;

namespace Vun {

class LuaSqlite3 {
public:
    // Registers the table `sqlite3` and the metatables of databases,
    // statements and function contexts; leaves the table on the stack.
    static int Open(lua_State* L);
};

} // namespace Vun
