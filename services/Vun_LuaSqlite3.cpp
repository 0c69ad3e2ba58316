/*
 * Gives Lua scripts SQLite databases, prepared statements and SQL functions written in Lua.
 * Databases and statements are heap objects reached through one-pointer userdata, so a closed
 * object can still be recognised and reported until its userdata is collected. A script opens a
 * database, prepares or iterates statements on it, and SQLite may call back into Lua through
 * CallFunction or ExecRow, which run on the state that BusyScope recorded in the database. A
 * statement holds a registry reference to its database, and the database lists its open
 * statements, so either side can be closed first. Open must have registered the metatables before
 * a database can be made.
 */
#include "Vun_LuaSqlite3.h"

#include "Vun_NumberConversion.h"

#include "lua.h"
#include "lauxlib.h"

#include <sqlite3.h>

#include <string>
#include <unordered_set>

// Lua errors travel as C++ exceptions, which must never cross SQLite's own
// frames: everything that runs Lua from inside a SQLite call (exec rows,
// SQL functions) goes through lua_cpcall, and a failure there is handed back
// to SQLite as a result code or a function error.

namespace Vun {

namespace {

// These names key the metatables in the Lua registry; luaL_checkudata compares against them, so
// creation and checking must use the same constant.
const char kDatabaseMetatable[] = "sqlite3";
const char kStatementMetatable[] = "sqlite3.stmt";
const char kContextMetatable[] = "sqlite3.ctx";
const char kModuleVersion[] = "0.9.5";

// Declared ahead because the two structs point at each other.
struct Statement;

// Owned by the userdata's slot and deleted only in db_gc; closing merely empties it, so methods
// called later can still tell that it is closed.
struct Database {
    // Null once closed, which is what CheckDatabase and db:isopen test.
    sqlite3* fDb = nullptr;
    // The state (or coroutine) whose call into SQLite is running; callbacks
    // run on it.
    lua_State* fL = nullptr;
    // Calls into SQLite that may run Lua; closing or finalizing then would
    // pull the statement from under SQLite.
    int fBusy = 0;
    // Statements that CloseDatabase must finalize before SQLite will close. The set does not own
    // them: FinalizeStatement takes them out and stmt_gc deletes them.
    std::unordered_set<Statement*> fStatements;
};

// Owned by its userdata's slot. Finalizing clears the fields but leaves the object, which stmt_gc
// deletes.
struct Statement {
    // Null once finalized; CheckStatement and stmt:isopen go by it.
    sqlite3_stmt* fStmt = nullptr;
    // Cleared together with fStmt, so a statement collected after its database never reaches into
    // a deleted object.
    Database* fDatabase = nullptr;
    // Keeps the database alive as long as the statement.
    int fDatabaseRef = LUA_NOREF;
    // Made by db:rows and its siblings: finalized when the rows end.
    bool fTemporary = false;
};

// A SQL function made by db:create_function.
struct Function {
    // Read in callbacks to find the running Lua state, and in DestroyFunction to release the
    // references.
    Database* fDatabase = nullptr;
    // Registry references keep the Lua function and its user data alive for as long as SQLite may
    // call them.
    int fFunctionRef = LUA_NOREF;
    int fUserDataRef = LUA_NOREF;
};

// The context of one call of a SQL function; cleared when the call returns.
struct Context {
    // Null outside the call; CheckContext then refuses the userdata, even if the script kept it in
    // a variable.
    sqlite3_context* fContext = nullptr;
    Function* fFunction = nullptr;
};

// Counts a database busy for the length of a call into SQLite.
class BusyScope {
public:
    // Keeps the previous state so that calls can nest: an exec callback that steps another
    // statement on the same database raises fBusy from 1 to 2, and leaving brings back 1 and the
    // outer call's state.
    BusyScope(Database* db, lua_State* L) : fDb(db), fSavedL(db->fL) {
        fDb->fL = L;
        ++fDb->fBusy;
    }
    // Runs on an exception as well, so a Lua error raised inside the scope cannot leave the
    // database marked busy.
    ~BusyScope() {
        --fDb->fBusy;
        fDb->fL = fSavedL;
    }
    // A copy would lower fBusy a second time when destroyed.
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    Database* fDb;
    lua_State* fSavedL;
};

// --------------------------------------------------------------------------
// Values

// SQLite gives no pointer at all for an empty blob (nor for text it could
// not allocate): that is an empty string, never a null handed on as bytes.
void PushBytes(lua_State* L, const void* bytes, int length) {
    if (bytes == nullptr || length <= 0) {
        lua_pushliteral(L, "");
        return;
    }
    lua_pushlstring(L, static_cast<const char*>(bytes), static_cast<size_t>(length));
}

// Maps SQLite's storage class, not the declared column type, to a Lua value. Integers go through
// lua_Number, so those too large for it to hold exactly are rounded; NULL falls to the default
// case and becomes nil.
void PushColumn(lua_State* L, sqlite3_stmt* stmt, int column) {
    switch (sqlite3_column_type(stmt, column)) {
        case SQLITE_INTEGER:
            lua_pushnumber(L, static_cast<lua_Number>(sqlite3_column_int64(stmt, column)));
            break;
        case SQLITE_FLOAT:
            lua_pushnumber(L, sqlite3_column_double(stmt, column));
            break;
        case SQLITE_TEXT:
            PushBytes(L, sqlite3_column_text(stmt, column), sqlite3_column_bytes(stmt, column));
            break;
        case SQLITE_BLOB:
            PushBytes(L, sqlite3_column_blob(stmt, column), sqlite3_column_bytes(stmt, column));
            break;
        default:
            lua_pushnil(L);
            break;
    }
}

// The same mapping as PushColumn, for the arguments SQLite passes to a SQL function.
void PushValue(lua_State* L, sqlite3_value* value) {
    switch (sqlite3_value_type(value)) {
        case SQLITE_INTEGER:
            lua_pushnumber(L, static_cast<lua_Number>(sqlite3_value_int64(value)));
            break;
        case SQLITE_FLOAT:
            lua_pushnumber(L, sqlite3_value_double(value));
            break;
        case SQLITE_TEXT:
            PushBytes(L, sqlite3_value_text(value), sqlite3_value_bytes(value));
            break;
        case SQLITE_BLOB:
            PushBytes(L, sqlite3_value_blob(value), sqlite3_value_bytes(value));
            break;
        default:
            lua_pushnil(L);
            break;
    }
}

// Binds the Lua value at index to parameter n: strings as text, numbers as
// reals, booleans as 1 or 0, nil (or nothing) as NULL.
int BindValue(lua_State* L, sqlite3_stmt* stmt, int n, int index) {
    switch (lua_type(L, index)) {
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, index, &length);
            // SQLITE_TRANSIENT makes SQLite copy the text during the call. stmt_bind_names pops
            // the value right afterwards, so Lua may collect the string before the statement runs.
            // The explicit length keeps embedded zero bytes.
            return sqlite3_bind_text64(stmt, n, text, length, SQLITE_TRANSIENT, SQLITE_UTF8);
        }
        case LUA_TNUMBER:
            // Lua numbers are bound as reals even when whole: 3 reaches SQLite as 3.0, and the
            // column's affinity decides how it is stored.
            return sqlite3_bind_double(stmt, n, lua_tonumber(L, index));
        case LUA_TBOOLEAN:
            return sqlite3_bind_int(stmt, n, lua_toboolean(L, index) ? 1 : 0);
        case LUA_TNONE:
        case LUA_TNIL:
            return sqlite3_bind_null(stmt, n);
        default:
            // luaL_error does not return; the return only satisfies the int signature.
            return luaL_error(L, "index (%d) - invalid data type for bind (%s)", n, luaL_typename(L, index));
    }
}

// --------------------------------------------------------------------------
// Userdata access

Database* ToDatabase(lua_State* L, int index) {
    // Raises a Lua error for a value of another type, but lets a closed database through. Used
    // directly where closed is a valid answer, as in isopen and tostring.
    return *static_cast<Database**>(luaL_checkudata(L, index, kDatabaseMetatable));
}

// The entry check for methods that need an open handle. luaL_argerror does not return, so the
// caller gets a database whose fDb is not null.
Database* CheckDatabase(lua_State* L, int index) {
    Database* db = ToDatabase(L, index);
    if (db == nullptr || db->fDb == nullptr) {
        luaL_argerror(L, index, "attempt to use closed sqlite database");
    }
    return db;
}

// Like ToDatabase: checks the type only, so the result may be null or already finalized.
Statement* ToStatement(lua_State* L, int index) {
    return *static_cast<Statement**>(luaL_checkudata(L, index, kStatementMetatable));
}

// Answers only a statement with a live handle. Its fDatabase is then set too, as both are set and
// cleared together.
Statement* CheckStatement(lua_State* L, int index) {
    Statement* statement = ToStatement(L, index);
    if (statement == nullptr || statement->fStmt == nullptr) {
        luaL_argerror(L, index, "attempt to use closed sqlite statement");
    }
    return statement;
}

// Guards the explicit close and finalize methods. For example, db:close() inside an exec callback
// finds fBusy at 1 and raises, instead of freeing the statement that sqlite3_exec is still
// stepping.
void CheckNotBusy(lua_State* L, const Database* db) {
    if (db->fBusy > 0) {
        luaL_error(L, "sqlite database is busy: it cannot be closed or finalized from its own callbacks");
    }
}

// Finalizes the statement and lets its database go.
int FinalizeStatement(lua_State* L, Statement* statement) {
    // Each part below is skipped or harmless when already done, so this may run again on a
    // finalized statement, as stmt_gc does. SQLITE_OK is the answer then.
    int result = SQLITE_OK;
    if (statement->fStmt != nullptr) {
        // Answers the error of the statement's last step, if it failed; the handle is gone either
        // way.
        result = sqlite3_finalize(statement->fStmt);
        statement->fStmt = nullptr;
    }
    if (statement->fDatabase != nullptr) {
        statement->fDatabase->fStatements.erase(statement);
        statement->fDatabase = nullptr;
    }
    // luaL_unref ignores negative references, so LUA_NOREF is accepted here. After this the
    // database may be collected once the script drops it as well.
    luaL_unref(L, LUA_REGISTRYINDEX, statement->fDatabaseRef);
    statement->fDatabaseRef = LUA_NOREF;
    return result;
}

// Prepares the first statement of sql and pushes it; pushes nil and answers
// the result code when SQLite refuses it. The database is at index 1.
int PushNewStatement(lua_State* L, Database* db, const char* sql, size_t length, const char** tail) {
    sqlite3_stmt* stmt = nullptr;
    // The userdata comes first, with a null slot: if Lua fails to allocate it, no SQLite handle
    // exists yet that would be lost.
    Statement** slot = static_cast<Statement**>(lua_newuserdata(L, sizeof(Statement*)));
    *slot = nullptr;
    luaL_getmetatable(L, kStatementMetatable);
    lua_setmetatable(L, -2);
    const int result = sqlite3_prepare_v2(db->fDb, sql, static_cast<int>(length), &stmt, tail);
    if (result != SQLITE_OK) {
        sqlite3_finalize(stmt);
        // Drops the empty userdata, so that nil takes its place and the caller finds one new value
        // on the stack in both outcomes.
        lua_pop(L, 1);
        lua_pushnil(L);
        return result;
    }
    // SQL holding only spaces or comments also prepares as SQLITE_OK, with a null stmt. The object
    // made from it then answers isopen with false.
    Statement* statement = new Statement();
    statement->fStmt = stmt;
    statement->fDatabase = db;
    // The reference must be to the userdata, not to the Database pointer, because the userdata is
    // what the collector tracks. That is why the callers keep the database at index 1.
    lua_pushvalue(L, 1);
    statement->fDatabaseRef = luaL_ref(L, LUA_REGISTRYINDEX);
    db->fStatements.insert(statement);
    *slot = statement;
    return SQLITE_OK;
}

// --------------------------------------------------------------------------
// Rows

enum RowKind { kArrayRow, kNamedRow, kUnpackedRow };

// Pushes the current row of the statement; answers the number of values.
int PushRow(lua_State* L, sqlite3_stmt* stmt, RowKind kind) {
    // Counts the columns of the current row, so it is 0 when no row is ready.
    const int columns = sqlite3_data_count(stmt);
    if (kind == kUnpackedRow) {
        // Each column takes its own stack slot, and a C function is only promised a small number
        // of them.
        luaL_checkstack(L, columns, "too many columns");
        for (int i = 0; i < columns; ++i) {
            PushColumn(L, stmt, i);
        }
        return columns;
    }
    // Presizes the array part or the hash part, whichever this kind of row fills.
    lua_createtable(L, kind == kArrayRow ? columns : 0, kind == kNamedRow ? columns : 0);
    for (int i = 0; i < columns; ++i) {
        if (kind == kNamedRow) {
            // When two columns share a name, as in a join, the later one overwrites the earlier. A
            // NULL stores nil, so its key is absent from the row.
            lua_pushstring(L, sqlite3_column_name(stmt, i));
            PushColumn(L, stmt, i);
            lua_rawset(L, -3);
        } else {
            PushColumn(L, stmt, i);
            // SQLite counts columns from 0 and Lua arrays from 1. A NULL leaves a hole: SELECT 1,
            // NULL, 3 gives elements 1 and 3 only, so the length operator is unreliable on such
            // rows.
            lua_rawseti(L, -2, i + 1);
        }
    }
    return 1;
}

// The iterator of the rows loops: (statement) -> the next row, or nothing
// at the end. Temporary statements are finalized at the end and on errors.
int NextRow(lua_State* L, RowKind kind) {
    // The for loop passes the statement as its state on each turn; the control value at index 2 is
    // not used.
    Statement* statement = CheckStatement(L, 1);
    Database* db = statement->fDatabase;
    int result;
    {
        // Stepping may call SQL functions written in Lua, so the database is busy just for the
        // step. The scope ends before a temporary statement is finalized below.
        BusyScope busy(db, L);
        result = sqlite3_step(statement->fStmt);
    }
    if (result == SQLITE_ROW) {
        return PushRow(L, statement->fStmt, kind);
    }
    if (result == SQLITE_DONE) {
        if (statement->fTemporary) {
            // Finalizing here frees the statement without waiting for the collector. A loop left
            // early by break does not get here; its statement goes when collected or when the
            // database closes.
            FinalizeStatement(L, statement);
        }
        lua_pushnil(L);
        return 1;
    }
    // Copied before finalizing, because the text belongs to the connection and later SQLite calls
    // may replace it. The string is destroyed as the Lua error unwinds as an exception.
    const std::string message = sqlite3_errmsg(db->fDb);
    if (statement->fTemporary) {
        FinalizeStatement(L, statement);
    }
    return luaL_error(L, "%s", message.c_str());
}

int NextArrayRow(lua_State* L) { return NextRow(L, kArrayRow); }
int NextNamedRow(lua_State* L) { return NextRow(L, kNamedRow); }
int NextUnpackedRow(lua_State* L) { return NextRow(L, kUnpackedRow); }

// Gives each kind its own plain C function, so that the iterator needs no upvalue to remember it.
lua_CFunction RowIterator(RowKind kind) {
    switch (kind) {
        case kArrayRow: return NextArrayRow;
        case kNamedRow: return NextNamedRow;
        default: return NextUnpackedRow;
    }
}

// db:rows(sql), db:nrows(sql), db:urows(sql): for-loop iterator and state.
int DatabaseRows(lua_State* L, RowKind kind) {
    Database* db = CheckDatabase(L, 1);
    size_t length = 0;
    const char* sql = luaL_checklstring(L, 2, &length);
    // Drops extra arguments, leaving the database at 1, where PushNewStatement expects it, and the
    // SQL at 2.
    lua_settop(L, 2);
    if (PushNewStatement(L, db, sql, length, nullptr) != SQLITE_OK) {
        return luaL_error(L, "%s", sqlite3_errmsg(db->fDb));
    }
    // Set only here: the script never receives this statement except as loop state, so NextRow
    // must finalize it.
    ToStatement(L, -1)->fTemporary = true;
    lua_pushcfunction(L, RowIterator(kind));
    // Puts the iterator below the statement, the order a generic for expects: function, then
    // state. The control value starts as nil.
    lua_insert(L, -2);
    return 2;
}

// --------------------------------------------------------------------------
// SQL functions

struct FunctionCall {
    // lua_cpcall passes a single pointer, so the whole call travels in this struct. The last two
    // fields carry results back to CallFunction and keep their defaults if RunFunction fails
    // early.
    Function* fFunction;
    sqlite3_context* fContext;
    int fArgumentCount;
    sqlite3_value** fArguments;
    Context* fLuaContext = nullptr;
    int fLuaContextRef = LUA_NOREF;
};

// Runs protected, under CallFunction. The Lua function is called with the context first and the
// SQL arguments after it.
int RunFunction(lua_State* L) {
    FunctionCall* call = static_cast<FunctionCall*>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, call->fFunction->fFunctionRef);
    Context* context = static_cast<Context*>(lua_newuserdata(L, sizeof(Context)));
    // lua_newuserdata gives raw memory, so the fields are cleared by hand before anything else can
    // look at them.
    context->fContext = nullptr;
    context->fFunction = nullptr;
    luaL_getmetatable(L, kContextMetatable);
    lua_setmetatable(L, -2);
    lua_pushvalue(L, -1);
    // Pins the userdata in the registry. CallFunction writes through fLuaContext after lua_cpcall
    // has dropped this stack, when the collector could otherwise already have freed it.
    call->fLuaContextRef = luaL_ref(L, LUA_REGISTRYINDEX);
    context->fContext = call->fContext;
    context->fFunction = call->fFunction;
    call->fLuaContext = context;
    luaL_checkstack(L, call->fArgumentCount, "too many arguments");
    for (int i = 0; i < call->fArgumentCount; ++i) {
        PushValue(L, call->fArguments[i]);
    }
    // One more than the SQL arguments, for the context. Return values are discarded: the function
    // answers through ctx:result and its siblings, and SQLite takes NULL if it calls none of them.
    lua_call(L, call->fArgumentCount + 1, 0);
    return 0;
}

// SQLite's entry point for the functions registered by db_create_function; the Function given
// there comes back as user data.
void CallFunction(sqlite3_context* context, int argc, sqlite3_value** argv) {
    Function* function = static_cast<Function*>(sqlite3_user_data(context));
    // The state set by the innermost BusyScope, which may be a coroutine other than the one that
    // registered the function.
    lua_State* L = function->fDatabase->fL;
    if (L == nullptr) {
        sqlite3_result_error(context, "no Lua state for the function", -1);
        return;
    }
    FunctionCall call{function, context, argc, argv};
    // On failure lua_cpcall leaves exactly the error value on the stack, and the pop below removes
    // it, so the outer caller's stack is unchanged.
    if (lua_cpcall(L, RunFunction, &call) != 0) {
        const char* message = lua_tostring(L, -1);
        // An error value that is neither a string nor a number, such as a table, has no text and
        // gets the fixed message. SQLite copies the message, so it may be popped afterwards.
        sqlite3_result_error(context, message != nullptr ? message : "error in a Lua function", -1);
        lua_pop(L, 1);
    }
    // Expires the context whether or not the function failed. A script that kept it gets an error
    // from CheckContext rather than a use of SQLite's dead pointer.
    if (call.fLuaContext != nullptr) {
        call.fLuaContext->fContext = nullptr;
        call.fLuaContext->fFunction = nullptr;
    }
    luaL_unref(L, LUA_REGISTRYINDEX, call.fLuaContextRef);
}

// SQLite calls this when the function is replaced, when its registration fails and when the
// connection closes. The references can only be released through a Lua state, so those calls must
// be made with fL set, as db_create_function and CloseDatabase do.
void DestroyFunction(void* data) {
    Function* function = static_cast<Function*>(data);
    if (lua_State* L = function->fDatabase->fL) {
        luaL_unref(L, LUA_REGISTRYINDEX, function->fFunctionRef);
        luaL_unref(L, LUA_REGISTRYINDEX, function->fUserDataRef);
    }
    delete function;
}

// The context is always the method's first argument. An expired one raises, so callers may use
// both fields.
Context* CheckContext(lua_State* L) {
    Context* context = static_cast<Context*>(luaL_checkudata(L, 1, kContextMetatable));
    if (context->fContext == nullptr) {
        luaL_argerror(L, 1, "invalid sqlite function context (its call has returned)");
    }
    return context;
}

// Chooses the SQL type from the Lua type: numbers become reals, strings text, booleans 1 or 0, and
// nil or no argument NULL. The other result methods force one type.
int ctx_result(lua_State* L) {
    Context* context = CheckContext(L);
    switch (lua_type(L, 2)) {
        case LUA_TNUMBER:
            sqlite3_result_double(context->fContext, lua_tonumber(L, 2));
            break;
        case LUA_TSTRING: {
            size_t length = 0;
            const char* text = lua_tolstring(L, 2, &length);
            // Copied by SQLite, since the Lua string may be collected once the function returns.
            sqlite3_result_text64(context->fContext, text, length, SQLITE_TRANSIENT, SQLITE_UTF8);
            break;
        }
        case LUA_TBOOLEAN:
            sqlite3_result_int(context->fContext, lua_toboolean(L, 2));
            break;
        case LUA_TNIL:
        case LUA_TNONE:
            sqlite3_result_null(context->fContext);
            break;
        default:
            // The error passes through lua_cpcall in CallFunction and so ends as an error of the
            // SQL statement.
            return luaL_error(L, "invalid result type %s", luaL_typename(L, 2));
    }
    return 0;
}

int ctx_result_null(lua_State* L) {
    sqlite3_result_null(CheckContext(L)->fContext);
    return 0;
}

int ctx_result_number(lua_State* L) {
    Context* context = CheckContext(L);
    sqlite3_result_double(context->fContext, luaL_checknumber(L, 2));
    return 0;
}

int ctx_result_int(lua_State* L) {
    Context* context = CheckContext(L);
    sqlite3_result_int64(context->fContext, static_cast<sqlite3_int64>(luaL_checknumber(L, 2)));
    return 0;
}

int ctx_result_text(lua_State* L) {
    Context* context = CheckContext(L);
    size_t length = 0;
    const char* text = luaL_checklstring(L, 2, &length);
    sqlite3_result_text64(context->fContext, text, length, SQLITE_TRANSIENT, SQLITE_UTF8);
    return 0;
}

// The way to answer a blob: ctx:result hands a Lua string over as text.
int ctx_result_blob(lua_State* L) {
    Context* context = CheckContext(L);
    size_t length = 0;
    const char* bytes = luaL_checklstring(L, 2, &length);
    sqlite3_result_blob64(context->fContext, bytes, length, SQLITE_TRANSIENT);
    return 0;
}

// Marks the SQL call as failed with this text, but does not leave the Lua function, which runs on
// to its end.
int ctx_result_error(lua_State* L) {
    Context* context = CheckContext(L);
    size_t length = 0;
    const char* text = luaL_checklstring(L, 2, &length);
    sqlite3_result_error(context->fContext, text, static_cast<int>(length));
    return 0;
}

// Gives nil when the function was created without user data, because the reference is then
// LUA_REFNIL, a key the registry does not hold.
int ctx_user_data(lua_State* L) {
    Context* context = CheckContext(L);
    lua_rawgeti(L, LUA_REGISTRYINDEX, context->fFunction->fUserDataRef);
    return 1;
}

// Leaves out CheckContext, so an expired context can still be printed.
int ctx_tostring(lua_State* L) {
    lua_pushfstring(L, "sqlite function context (%p)", lua_touserdata(L, 1));
    return 1;
}

// --------------------------------------------------------------------------
// exec

// The exec call's callback and user data live in the registry while SQLite
// runs the statements.
struct ExecState {
    // The state that called exec. A callback error stays on its stack, which is where db_exec
    // raises it from.
    lua_State* fL;
    int fFunctionRef = LUA_NOREF;
    int fUserDataRef = LUA_NOREF;
    // Tells a Lua error apart from a callback that merely asked to stop; both end sqlite3_exec
    // early.
    bool fFailed = false;
};

// One row's data, packed for the single pointer of lua_cpcall; fAnswer brings the callback's
// answer back.
struct ExecRowCall {
    ExecState* fState;
    int fColumns;
    char** fValues;
    char** fNames;
    int fAnswer = 0;
};

// callback(userdata, column count, values, names) -> a number; not 0 stops.
int RunExecCallback(lua_State* L) {
    ExecRowCall* call = static_cast<ExecRowCall*>(lua_touserdata(L, 1));
    lua_rawgeti(L, LUA_REGISTRYINDEX, call->fState->fFunctionRef);
    lua_rawgeti(L, LUA_REGISTRYINDEX, call->fState->fUserDataRef);
    lua_pushinteger(L, call->fColumns);
    lua_createtable(L, call->fColumns, 0);
    for (int i = 0; i < call->fColumns; ++i) {
        // A NULL column comes as a null pointer and is left as a hole in the table. The column
        // count is passed separately because the table's length cannot be relied on then.
        if (call->fValues[i] != nullptr) {
            // sqlite3_exec delivers values as text, so SELECT 42 reaches the callback as the
            // string "42", unlike the rows iterators, which give a number.
            lua_pushstring(L, call->fValues[i]);
            lua_rawseti(L, -2, i + 1);
        }
    }
    lua_createtable(L, call->fColumns, 0);
    for (int i = 0; i < call->fColumns; ++i) {
        lua_pushstring(L, call->fNames[i]);
        lua_rawseti(L, -2, i + 1);
    }
    lua_call(L, 4, 1);
    // A callback that returns nothing, or something not numeric, yields 0 and the statements go
    // on.
    call->fAnswer = lua_isnumber(L, -1) ? Vun_SaturatingCast<int>(lua_tonumber(L, -1)) : 0;
    return 0;
}

// A row for the exec callback: a non-zero answer, or an error (kept on the
// stack for exec to raise), stops the statements.
int ExecRow(void* data, int columns, char** values, char** names) {
    ExecState* state = static_cast<ExecState*>(data);
    ExecRowCall call{state, columns, values, names};
    // The error value stays on the stack on purpose; returning 1 makes sqlite3_exec stop, and
    // db_exec raises the value once SQLite's frames are gone.
    if (lua_cpcall(state->fL, RunExecCallback, &call) != 0) {
        state->fFailed = true;
        return 1;
    }
    return call.fAnswer;
}

// --------------------------------------------------------------------------
// Database methods

int db_isopen(lua_State* L) {
    Database* db = ToDatabase(L, 1);
    lua_pushboolean(L, db != nullptr && db->fDb != nullptr);
    return 1;
}

// Shared by db:close and the collector. The handle is forgotten only if SQLite agreed to close;
// otherwise the database stays open and the code is answered.
int CloseDatabase(lua_State* L, Database* db) {
    // Copy: finalizing erases from the set.
    const std::unordered_set<Statement*> statements = db->fStatements;
    // sqlite3_close refuses with SQLITE_BUSY while statements are open, so they go first. Their
    // objects stay allocated, since the scripts' userdata still point at them, and simply read as
    // finalized.
    for (Statement* statement : statements) {
        FinalizeStatement(L, statement);
    }
    db->fStatements.clear();
    // The functions' destructors release their references on it.
    db->fL = L;
    const int result = sqlite3_close(db->fDb);
    if (result == SQLITE_OK) {
        db->fDb = nullptr;
    }
    return result;
}

// Answers SQLite's result code. A second close raises, because CheckDatabase refuses a closed
// database.
int db_close(lua_State* L) {
    Database* db = CheckDatabase(L, 1);
    CheckNotBusy(L, db);
    lua_pushinteger(L, CloseDatabase(L, db));
    return 1;
}

// Must accept a closed or empty slot, so it does not use CheckDatabase. When the whole Lua state
// shuts down, a database may go while statements still exist; closing it has cleared their
// fDatabase, so stmt_gc does not touch the deleted object.
int db_gc(lua_State* L) {
    Database** slot = static_cast<Database**>(luaL_checkudata(L, 1, kDatabaseMetatable));
    Database* db = *slot;
    if (db == nullptr) {
        return 0;
    }
    if (db->fDb != nullptr) {
        CloseDatabase(L, db);
        if (db->fDb != nullptr) {
            // Nothing of ours is left open, so only SQLite itself can refuse;
            // closing for good cannot be refused.
            sqlite3_close_v2(db->fDb);
        }
    }
    delete db;
    *slot = nullptr;
    return 0;
}

int db_tostring(lua_State* L) {
    Database* db = ToDatabase(L, 1);
    if (db == nullptr || db->fDb == nullptr) {
        lua_pushliteral(L, "sqlite database (closed)");
    } else {
        lua_pushfstring(L, "sqlite database (%p)", static_cast<void*>(db));
    }
    return 1;
}

// Runs all statements in the text, with or without a row callback. SQL errors come back as a
// result code; only an error in the callback is raised.
int db_exec(lua_State* L) {
    Database* db = CheckDatabase(L, 1);
    const char* sql = luaL_checkstring(L, 2);
    int result;
    if (lua_isnoneornil(L, 3)) {
        BusyScope busy(db, L);
        result = sqlite3_exec(db->fDb, sql, nullptr, nullptr, nullptr);
    } else {
        luaL_checktype(L, 3, LUA_TFUNCTION);
        // Pads a missing user data with nil, so that index 3 is the function and index 4, the top,
        // the user data.
        lua_settop(L, 4);
        ExecState state{L};
        // luaL_ref pops the top value, so the user data must be taken before the function.
        state.fUserDataRef = luaL_ref(L, LUA_REGISTRYINDEX);
        state.fFunctionRef = luaL_ref(L, LUA_REGISTRYINDEX);
        {
            BusyScope busy(db, L);
            result = sqlite3_exec(db->fDb, sql, ExecRow, &state, nullptr);
        }
        // Released before a callback error is raised, since nothing after lua_error would run.
        // luaL_unref leaves the stack as it was, so the error value is still on top.
        luaL_unref(L, LUA_REGISTRYINDEX, state.fFunctionRef);
        luaL_unref(L, LUA_REGISTRYINDEX, state.fUserDataRef);
        if (state.fFailed) {
            // The callback's error, on top of the stack.
            return lua_error(L);
        }
    }
    // A callback that stops the run with a non-zero answer shows up here as SQLITE_ABORT, 4.
    lua_pushinteger(L, result);
    return 1;
}

// Answers the statement and the rest of the SQL, or nil and the result code. Unlike db:rows, it
// does not raise when SQLite refuses the text.
int db_prepare(lua_State* L) {
    Database* db = CheckDatabase(L, 1);
    size_t length = 0;
    const char* sql = luaL_checklstring(L, 2, &length);
    lua_settop(L, 2);
    const char* tail = nullptr;
    const int result = PushNewStatement(L, db, sql, length, &tail);
    if (result != SQLITE_OK) {
        lua_pushinteger(L, result);
        return 2;
    }
    // The tail points into the SQL string, which index 2 keeps alive. For "SELECT 1; SELECT 2" it
    // is " SELECT 2", which the script can prepare next; it is empty when nothing is left.
    lua_pushstring(L, tail != nullptr ? tail : "");
    return 2;
}

int db_rows(lua_State* L) { return DatabaseRows(L, kArrayRow); }
int db_nrows(lua_State* L) { return DatabaseRows(L, kNamedRow); }
int db_urows(lua_State* L) { return DatabaseRows(L, kUnpackedRow); }

int db_errcode(lua_State* L) {
    lua_pushinteger(L, sqlite3_errcode(CheckDatabase(L, 1)->fDb));
    return 1;
}

int db_errmsg(lua_State* L) {
    lua_pushstring(L, sqlite3_errmsg(CheckDatabase(L, 1)->fDb));
    return 1;
}

int db_changes(lua_State* L) {
    lua_pushinteger(L, sqlite3_changes(CheckDatabase(L, 1)->fDb));
    return 1;
}

int db_total_changes(lua_State* L) {
    lua_pushinteger(L, sqlite3_total_changes(CheckDatabase(L, 1)->fDb));
    return 1;
}

// Row ids have 64 bits; lua_pushinteger could cut them, as lua_Integer may be narrower, so they go
// as lua_Number.
int db_last_insert_rowid(lua_State* L) {
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(CheckDatabase(L, 1)->fDb)));
    return 1;
}

// In milliseconds; zero or less turns waiting off, so a locked database fails at once.
int db_busy_timeout(lua_State* L) {
    Database* db = CheckDatabase(L, 1);
    sqlite3_busy_timeout(db->fDb, luaL_checkint(L, 2));
    return 0;
}

// Makes no busy check, so a callback can use it to end the statement that is running it, which
// then fails with SQLITE_INTERRUPT.
int db_interrupt(lua_State* L) {
    sqlite3_interrupt(CheckDatabase(L, 1)->fDb);
    return 0;
}

// The optional argument names an attached database. For an unknown name SQLite gives a null
// pointer, which lua_pushstring turns into nil.
int db_filename(lua_State* L) {
    Database* db = CheckDatabase(L, 1);
    lua_pushstring(L, sqlite3_db_filename(db->fDb, luaL_optstring(L, 2, "main")));
    return 1;
}

// db:create_function(name, nargs, func [, userdata]) -> boolean
int db_create_function(lua_State* L) {
    Database* db = CheckDatabase(L, 1);
    const char* name = luaL_checkstring(L, 2);
    // SQLite takes -1 to mean any number of arguments.
    const int argumentCount = luaL_checkint(L, 3);
    luaL_checktype(L, 4, LUA_TFUNCTION);
    // Makes index 5 exist, as nil when no user data was given. luaL_ref then answers LUA_REFNIL,
    // which ctx:user_data reads back as nil and luaL_unref ignores.
    lua_settop(L, 5);
    Function* function = new Function();
    function->fDatabase = db;
    // luaL_ref pops what it stores, so it is given a copy and the argument keeps its place.
    lua_pushvalue(L, 4);
    function->fFunctionRef = luaL_ref(L, LUA_REGISTRYINDEX);
    lua_pushvalue(L, 5);
    function->fUserDataRef = luaL_ref(L, LUA_REGISTRYINDEX);
    int result;
    {
        // A function replaced under the same name is destroyed in this call.
        BusyScope busy(db, L);
        // Destroyed by SQLite, also when the registration fails.
        result = sqlite3_create_function_v2(db->fDb, name, argumentCount, SQLITE_UTF8, function, CallFunction,
                                            nullptr, nullptr, DestroyFunction);
    }
    lua_pushboolean(L, result == SQLITE_OK);
    return 1;
}

// --------------------------------------------------------------------------
// Statement methods

int stmt_isopen(lua_State* L) {
    Statement* statement = ToStatement(L, 1);
    lua_pushboolean(L, statement != nullptr && statement->fStmt != nullptr);
    return 1;
}

// Finalizing twice is allowed and answers OK, so this uses ToStatement rather than CheckStatement,
// which would raise.
int stmt_finalize(lua_State* L) {
    Statement* statement = ToStatement(L, 1);
    if (statement == nullptr || statement->fStmt == nullptr) {
        lua_pushinteger(L, SQLITE_OK);
        return 1;
    }
    CheckNotBusy(L, statement->fDatabase);
    lua_pushinteger(L, FinalizeStatement(L, statement));
    return 1;
}

// Deletes the object itself, which no other method does. FinalizeStatement still runs for a
// finalized statement and then finds nothing left to release.
int stmt_gc(lua_State* L) {
    Statement** slot = static_cast<Statement**>(luaL_checkudata(L, 1, kStatementMetatable));
    if (*slot != nullptr) {
        FinalizeStatement(L, *slot);
        delete *slot;
        *slot = nullptr;
    }
    return 0;
}

int stmt_tostring(lua_State* L) {
    Statement* statement = ToStatement(L, 1);
    if (statement == nullptr || statement->fStmt == nullptr) {
        lua_pushliteral(L, "sqlite statement (finalized)");
    } else {
        lua_pushfstring(L, "sqlite statement (%p)", static_cast<void*>(statement));
    }
    return 1;
}

// Answers the raw code for the script to compare: sqlite3.ROW (100), sqlite3.DONE (101) or an
// error. Unlike the rows iterators it never raises for a failed step.
int stmt_step(lua_State* L) {
    Statement* statement = CheckStatement(L, 1);
    int result;
    {
        BusyScope busy(statement->fDatabase, L);
        result = sqlite3_step(statement->fStmt);
    }
    lua_pushinteger(L, result);
    return 1;
}

// Makes the statement ready to run again with its bindings kept. The code is that of the last
// step, so an error seen there appears again.
int stmt_reset(lua_State* L) {
    lua_pushinteger(L, sqlite3_reset(CheckStatement(L, 1)->fStmt));
    return 1;
}

int stmt_columns(lua_State* L) {
    lua_pushinteger(L, sqlite3_column_count(CheckStatement(L, 1)->fStmt));
    return 1;
}

// Columns count from 0 here, as in SQLite: with 3 columns, 0 to 2 are accepted. The arrays of
// PushColumnArray count from 1, so get_value(0) matches get_values()[1].
int CheckColumn(lua_State* L, sqlite3_stmt* stmt, int index) {
    const int column = luaL_checkint(L, index);
    const int count = sqlite3_column_count(stmt);
    if (column < 0 || column >= count) {
        luaL_error(L, "index out of range [0..%d]", count - 1);
    }
    return column;
}

int stmt_get_value(lua_State* L) {
    sqlite3_stmt* stmt = CheckStatement(L, 1)->fStmt;
    PushColumn(L, stmt, CheckColumn(L, stmt, 2));
    return 1;
}

int stmt_get_name(lua_State* L) {
    sqlite3_stmt* stmt = CheckStatement(L, 1)->fStmt;
    lua_pushstring(L, sqlite3_column_name(stmt, CheckColumn(L, stmt, 2)));
    return 1;
}

// The type as written in the table's declaration. An expression such as count(*) has none, and the
// null pointer becomes nil.
int stmt_get_type(lua_State* L) {
    sqlite3_stmt* stmt = CheckStatement(L, 1)->fStmt;
    lua_pushstring(L, sqlite3_column_decltype(stmt, CheckColumn(L, stmt, 2)));
    return 1;
}

// Selects what the three column walkers below collect, so one loop per result shape serves values,
// names and types.
enum ColumnPart { kValues, kNames, kTypes };

void PushColumnPart(lua_State* L, sqlite3_stmt* stmt, int column, ColumnPart part) {
    switch (part) {
        case kValues: PushColumn(L, stmt, column); break;
        case kNames: lua_pushstring(L, sqlite3_column_name(stmt, column)); break;
        case kTypes: lua_pushstring(L, sqlite3_column_decltype(stmt, column)); break;
    }
}

// get_values, get_names, get_types: arrays from 1.
int PushColumnArray(lua_State* L, ColumnPart part) {
    sqlite3_stmt* stmt = CheckStatement(L, 1)->fStmt;
    const int count = sqlite3_column_count(stmt);
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i) {
        PushColumnPart(L, stmt, i, part);
        // A nil, from a NULL value or an undeclared type, leaves a hole at its position.
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// get_uvalues, get_unames, get_utypes: unpacked.
int PushColumnList(lua_State* L, ColumnPart part) {
    sqlite3_stmt* stmt = CheckStatement(L, 1)->fStmt;
    const int count = sqlite3_column_count(stmt);
    luaL_checkstack(L, count, "too many columns");
    for (int i = 0; i < count; ++i) {
        PushColumnPart(L, stmt, i, part);
    }
    // All pushed values are returned, so a nil keeps its place among them, unlike in the array
    // form.
    return count;
}

// get_named_values, get_named_types: by column name.
int PushColumnMap(lua_State* L, ColumnPart part) {
    sqlite3_stmt* stmt = CheckStatement(L, 1)->fStmt;
    const int count = sqlite3_column_count(stmt);
    lua_createtable(L, 0, count);
    for (int i = 0; i < count; ++i) {
        lua_pushstring(L, sqlite3_column_name(stmt, i));
        PushColumnPart(L, stmt, i, part);
        // With duplicate column names the last one wins, and a nil there removes what the earlier
        // one stored.
        lua_rawset(L, -3);
    }
    return 1;
}

int stmt_get_values(lua_State* L) { return PushColumnArray(L, kValues); }
int stmt_get_names(lua_State* L) { return PushColumnArray(L, kNames); }
int stmt_get_types(lua_State* L) { return PushColumnArray(L, kTypes); }
int stmt_get_uvalues(lua_State* L) { return PushColumnList(L, kValues); }
int stmt_get_unames(lua_State* L) { return PushColumnList(L, kNames); }
int stmt_get_utypes(lua_State* L) { return PushColumnList(L, kTypes); }
int stmt_get_named_values(lua_State* L) { return PushColumnMap(L, kValues); }
int stmt_get_named_types(lua_State* L) { return PushColumnMap(L, kTypes); }

// Parameters count from 1, unlike columns. A statement without parameters refuses any index.
int CheckParameter(lua_State* L, sqlite3_stmt* stmt, int index) {
    const int parameter = luaL_checkint(L, index);
    const int count = sqlite3_bind_parameter_count(stmt);
    if (parameter < 1 || parameter > count) {
        luaL_error(L, "bind index out of range [1..%d]", count);
    }
    return parameter;
}

int stmt_bind(lua_State* L) {
    sqlite3_stmt* stmt = CheckStatement(L, 1)->fStmt;
    const int parameter = CheckParameter(L, stmt, 2);
    // With the value left out, index 3 is empty and BindValue binds NULL.
    lua_pushinteger(L, BindValue(L, stmt, parameter, 3));
    return 1;
}

// Needed because stmt:bind sends a Lua string as text; this stores the same bytes as a blob.
// SQLite copies them.
int stmt_bind_blob(lua_State* L) {
    sqlite3_stmt* stmt = CheckStatement(L, 1)->fStmt;
    const int parameter = CheckParameter(L, stmt, 2);
    size_t length = 0;
    const char* bytes = luaL_checklstring(L, 3, &length);
    lua_pushinteger(L, sqlite3_bind_blob64(stmt, parameter, bytes, length, SQLITE_TRANSIENT));
    return 1;
}

int stmt_bind_values(lua_State* L) {
    sqlite3_stmt* stmt = CheckStatement(L, 1)->fStmt;
    // Less one for the statement itself. Explicit nils count: bind_values(7, nil) has a top of 3,
    // so 2 are given, and the second is bound as NULL.
    const int given = lua_gettop(L) - 1;
    const int count = sqlite3_bind_parameter_count(stmt);
    if (given != count) {
        return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", given, count);
    }
    int result = SQLITE_OK;
    for (int n = 1; n <= count && result == SQLITE_OK; ++n) {
        // Parameter n sits at stack index n + 1, after the statement. The loop stops at the first
        // failure, leaving the earlier parameters bound.
        result = BindValue(L, stmt, n, n + 1);
    }
    lua_pushinteger(L, result);
    return 1;
}

// Named parameters (":name", "$name", "@name") take the table's field of
// the name without its sign; the others the table's element at their index.
int stmt_bind_names(lua_State* L) {
    sqlite3_stmt* stmt = CheckStatement(L, 1)->fStmt;
    luaL_checktype(L, 2, LUA_TTABLE);
    const int count = sqlite3_bind_parameter_count(stmt);
    int result = SQLITE_OK;
    for (int n = 1; n <= count && result == SQLITE_OK; ++n) {
        const char* name = sqlite3_bind_parameter_name(stmt, n);
        // A plain "?" has no name, and "?5" has one that starts with a question mark; both take
        // the element at their index.
        if (name != nullptr && (name[0] == ':' || name[0] == '$' || name[0] == '@')) {
            // Skips the sign, so ":id" reads the field "id". A missing field gives nil and is
            // bound as NULL. lua_gettable honours an __index metamethod, while the lookup by index
            // is raw.
            lua_pushstring(L, name + 1);
            lua_gettable(L, 2);
        } else {
            lua_rawgeti(L, 2, n);
        }
        result = BindValue(L, stmt, n, -1);
        lua_pop(L, 1);
    }
    lua_pushinteger(L, result);
    return 1;
}

int stmt_bind_parameter_count(lua_State* L) {
    lua_pushinteger(L, sqlite3_bind_parameter_count(CheckStatement(L, 1)->fStmt));
    return 1;
}

int stmt_bind_parameter_name(lua_State* L) {
    sqlite3_stmt* stmt = CheckStatement(L, 1)->fStmt;
    const char* name = sqlite3_bind_parameter_name(stmt, CheckParameter(L, stmt, 2));
    if (name == nullptr) {
        lua_pushnil(L);
    } else {
        lua_pushstring(L, name);
    }
    return 1;
}

// The value belongs to the connection, so an insert made by another statement on the same database
// changes it too.
int stmt_last_insert_rowid(lua_State* L) {
    Statement* statement = CheckStatement(L, 1);
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(statement->fDatabase->fDb)));
    return 1;
}

// stmt:rows(), stmt:nrows(), stmt:urows(): iterate without finalizing.
int StatementRows(lua_State* L, RowKind kind) {
    // Checked here so that a finalized statement fails at the call. The statement is not reset, so
    // the loop goes on from wherever it stands, and fTemporary stays false, so it can be used
    // again afterwards.
    CheckStatement(L, 1);
    lua_pushcfunction(L, RowIterator(kind));
    lua_pushvalue(L, 1);
    return 2;
}

int stmt_rows(lua_State* L) { return StatementRows(L, kArrayRow); }
int stmt_nrows(lua_State* L) { return StatementRows(L, kNamedRow); }
int stmt_urows(lua_State* L) { return StatementRows(L, kUnpackedRow); }

// --------------------------------------------------------------------------
// Module functions

int PushNewDatabase(lua_State* L, const char* filename, int flags) {
    // Made before the connection is opened, so a failed Lua allocation cannot leave an open handle
    // without an owner.
    Database** slot = static_cast<Database**>(lua_newuserdata(L, sizeof(Database*)));
    *slot = nullptr;
    luaL_getmetatable(L, kDatabaseMetatable);
    lua_setmetatable(L, -2);
    sqlite3* handle = nullptr;
    const int result = sqlite3_open_v2(filename, &handle, flags, nullptr);
    if (result != SQLITE_OK) {
        lua_pop(L, 1);
        lua_pushnil(L);
        lua_pushinteger(L, result);
        // SQLite usually supplies a handle even when opening fails, and it carries the more
        // precise message. Without one, the general text for the code is used.
        lua_pushstring(L, handle != nullptr ? sqlite3_errmsg(handle) : sqlite3_errstr(result));
        // Only after the message was copied into Lua, because its text belongs to the handle.
        // Closing a null handle does nothing.
        sqlite3_close(handle);
        return 3;
    }
    Database* db = new Database();
    db->fDb = handle;
    *slot = db;
    return 1;
}

// sqlite3.open(filename [, flags]) -> db, or nil, code, message
int sqlite_open(lua_State* L) {
    const char* filename = luaL_checkstring(L, 1);
    const int flags = luaL_optint(L, 2, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    return PushNewDatabase(L, filename, flags);
}

// Each call makes a separate, empty database that disappears when it is closed.
int sqlite_open_memory(lua_State* L) {
    return PushNewDatabase(L, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

int sqlite_version(lua_State* L) {
    lua_pushstring(L, sqlite3_libversion());
    return 1;
}

// The version of this binding, whereas sqlite3.version gives that of the SQLite library.
int sqlite_lversion(lua_State* L) {
    lua_pushstring(L, kModuleVersion);
    return 1;
}

int sqlite_complete(lua_State* L) {
    lua_pushboolean(L, sqlite3_complete(luaL_checkstring(L, 1)));
    return 1;
}

// One name and number that Open copies into the module table.
struct Constant {
    const char* fName;
    int fValue;
};

// Result codes to compare with what the methods answer, then the flags for sqlite3.open. Distinct
// flags can be combined by adding: OPEN_READWRITE (2) + OPEN_CREATE (4) = 6, the default.
const Constant kConstants[] = {
    {"OK", SQLITE_OK},
    {"ERROR", SQLITE_ERROR},
    {"INTERNAL", SQLITE_INTERNAL},
    {"PERM", SQLITE_PERM},
    {"ABORT", SQLITE_ABORT},
    {"BUSY", SQLITE_BUSY},
    {"LOCKED", SQLITE_LOCKED},
    {"NOMEM", SQLITE_NOMEM},
    {"READONLY", SQLITE_READONLY},
    {"INTERRUPT", SQLITE_INTERRUPT},
    {"IOERR", SQLITE_IOERR},
    {"CORRUPT", SQLITE_CORRUPT},
    {"NOTFOUND", SQLITE_NOTFOUND},
    {"FULL", SQLITE_FULL},
    {"CANTOPEN", SQLITE_CANTOPEN},
    {"PROTOCOL", SQLITE_PROTOCOL},
    {"EMPTY", SQLITE_EMPTY},
    {"SCHEMA", SQLITE_SCHEMA},
    {"TOOBIG", SQLITE_TOOBIG},
    {"CONSTRAINT", SQLITE_CONSTRAINT},
    {"MISMATCH", SQLITE_MISMATCH},
    {"MISUSE", SQLITE_MISUSE},
    {"NOLFS", SQLITE_NOLFS},
    {"AUTH", SQLITE_AUTH},
    {"FORMAT", SQLITE_FORMAT},
    {"RANGE", SQLITE_RANGE},
    {"NOTADB", SQLITE_NOTADB},
    {"ROW", SQLITE_ROW},
    {"DONE", SQLITE_DONE},
    {"OPEN_READONLY", SQLITE_OPEN_READONLY},
    {"OPEN_READWRITE", SQLITE_OPEN_READWRITE},
    {"OPEN_CREATE", SQLITE_OPEN_CREATE},
    {"OPEN_URI", SQLITE_OPEN_URI},
    {"OPEN_MEMORY", SQLITE_OPEN_MEMORY},
    {"OPEN_NOMUTEX", SQLITE_OPEN_NOMUTEX},
    {"OPEN_FULLMUTEX", SQLITE_OPEN_FULLMUTEX},
    {"OPEN_SHAREDCACHE", SQLITE_OPEN_SHAREDCACHE},
    {"OPEN_PRIVATECACHE", SQLITE_OPEN_PRIVATECACHE},
};

// Builds one userdata type and leaves the stack as it found it. The methods go in a separate
// __index table, so __gc cannot be called as an ordinary method on an object.
void NewMetatable(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction gc,
                  lua_CFunction tostring) {
    luaL_newmetatable(L, name);
    lua_newtable(L);
    // With a null name, luaL_register fills the table on top of the stack. It reads until the pair
    // of nulls, so each method list must end with one.
    luaL_register(L, nullptr, methods);
    lua_setfield(L, -2, "__index");
    // Contexts pass null: they own nothing, and CallFunction clears them itself.
    if (gc != nullptr) {
        lua_pushcfunction(L, gc);
        lua_setfield(L, -2, "__gc");
    }
    lua_pushcfunction(L, tostring);
    lua_setfield(L, -2, "__tostring");
    lua_pop(L, 1);
}

} // namespace

// Registers everything and leaves the module table on the stack as the single result. Several
// methods have two names for one function, such as exec and execute.
int LuaSqlite3::Open(lua_State* L) {
    static const luaL_Reg kDatabaseMethods[] = {
        {"isopen", db_isopen},
        {"close", db_close},
        {"exec", db_exec},
        {"execute", db_exec},
        {"prepare", db_prepare},
        {"rows", db_rows},
        {"nrows", db_nrows},
        {"urows", db_urows},
        {"errcode", db_errcode},
        {"error_code", db_errcode},
        {"errmsg", db_errmsg},
        {"error_message", db_errmsg},
        {"changes", db_changes},
        {"total_changes", db_total_changes},
        {"last_insert_rowid", db_last_insert_rowid},
        {"busy_timeout", db_busy_timeout},
        {"interrupt", db_interrupt},
        {"db_filename", db_filename},
        {"create_function", db_create_function},
        {nullptr, nullptr},
    };
    static const luaL_Reg kStatementMethods[] = {
        {"isopen", stmt_isopen},
        {"step", stmt_step},
        {"reset", stmt_reset},
        {"finalize", stmt_finalize},
        {"columns", stmt_columns},
        {"get_value", stmt_get_value},
        {"get_values", stmt_get_values},
        {"get_uvalues", stmt_get_uvalues},
        {"get_named_values", stmt_get_named_values},
        {"get_name", stmt_get_name},
        {"get_names", stmt_get_names},
        {"get_unames", stmt_get_unames},
        {"get_type", stmt_get_type},
        {"get_types", stmt_get_types},
        {"get_utypes", stmt_get_utypes},
        {"get_named_types", stmt_get_named_types},
        {"bind", stmt_bind},
        {"bind_blob", stmt_bind_blob},
        {"bind_values", stmt_bind_values},
        {"bind_names", stmt_bind_names},
        {"bind_parameter_count", stmt_bind_parameter_count},
        {"bind_parameter_name", stmt_bind_parameter_name},
        {"last_insert_rowid", stmt_last_insert_rowid},
        {"rows", stmt_rows},
        {"nrows", stmt_nrows},
        {"urows", stmt_urows},
        {nullptr, nullptr},
    };
    static const luaL_Reg kContextMethods[] = {
        {"result", ctx_result},
        {"result_null", ctx_result_null},
        {"result_number", ctx_result_number},
        {"result_double", ctx_result_number},
        {"result_int", ctx_result_int},
        {"result_text", ctx_result_text},
        {"result_blob", ctx_result_blob},
        {"result_error", ctx_result_error},
        {"user_data", ctx_user_data},
        {nullptr, nullptr},
    };
    static const luaL_Reg kFunctions[] = {
        {"open", sqlite_open},
        {"open_memory", sqlite_open_memory},
        {"version", sqlite_version},
        {"lversion", sqlite_lversion},
        {"complete", sqlite_complete},
        {nullptr, nullptr},
    };
    // The metatables come before the module functions, since new userdata look them up by name;
    // without them an object would have no methods and would fail its type checks.
    NewMetatable(L, kDatabaseMetatable, kDatabaseMethods, db_gc, db_tostring);
    NewMetatable(L, kStatementMetatable, kStatementMethods, stmt_gc, stmt_tostring);
    NewMetatable(L, kContextMetatable, kContextMethods, nullptr, ctx_tostring);

    // Creates or reuses the global table "sqlite3" and leaves it on top, where the loop adds the
    // constants.
    luaL_register(L, "sqlite3", kFunctions);
    for (const Constant& constant : kConstants) {
        lua_pushinteger(L, constant.fValue);
        lua_setfield(L, -2, constant.fName);
    }
    return 1;
}

} // namespace Vun
