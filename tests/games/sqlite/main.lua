-- A table of scores in a database in the documents folder. Each run reports
-- the rows it finds (a run over a kept data folder finds the earlier run's
-- rows), then adds three more with bound values, quotes included, and reads
-- them all back.
local sqlite3 = require("sqlite3")

local path = system.pathForFile("scores.db", system.DocumentsDirectory)
local db = sqlite3.open(path)
print("open: " .. tostring(db:isopen()) .. " " .. tostring(db))

print("create: " .. db:exec([[CREATE TABLE IF NOT EXISTS scores (
	id INTEGER PRIMARY KEY, name TEXT NOT NULL, points INTEGER, note TEXT)]]))

local found = 0
for count in db:urows("SELECT count(*) FROM scores") do found = count end
print("rows at start: " .. found)

-- Values are bound, so quotes and SQL in them are only text.
local insert = db:prepare("INSERT INTO scores (name, points, note) VALUES (?, ?, ?)")
local players = {
	{ "O'Brien", 120, "said \"hi\"" },
	{ "Robert'); DROP TABLE scores;--", 75, nil },
	{ "Zoë", 300.5, "" },
}
for _, p in ipairs(players) do
	print("bind: " .. insert:bind_values(p[1], p[2], p[3]))
	print("step: " .. (insert:step() == sqlite3.DONE and "done" or db:errmsg()) .. " rowid " .. db:last_insert_rowid())
	insert:reset()
end
print("finalize: " .. insert:finalize() .. " open " .. tostring(insert:isopen()))

-- Named parameters.
local named = db:prepare("SELECT name, points, note FROM scores WHERE points > :least ORDER BY points DESC")
named:bind_names({ least = 100 })
for row in named:nrows() do
	print(string.format("named: %s %s %s", row.name, row.points, tostring(row.note)))
end
named:finalize()

for name, points, note in db:urows("SELECT name, points, note FROM scores ORDER BY id") do
	print(string.format("row: [%s] %s %s", name, points, tostring(note)))
end

local total = 0
for row in db:rows("SELECT count(*), sum(points) FROM scores") do total = row[1] end
print("rows now: " .. total)

-- exec with a callback: the values arrive as text.
db:exec("SELECT name FROM scores WHERE name LIKE 'O%' LIMIT 1", function(udata, cols, values, names)
	print("exec row: " .. udata .. " " .. cols .. " " .. names[1] .. "=" .. values[1])
	return 0
end, "u")

-- A SQL function of the game.
db:create_function("shout", 1, function(ctx, text) ctx:result_text(string.upper(text) .. "!") end)
for v in db:urows("SELECT shout('quiet')") do print("function: " .. v) end

-- A statement's columns, names and values.
local stmt = db:prepare("SELECT id, name FROM scores ORDER BY id LIMIT 1")
print("columns: " .. stmt:columns() .. " " .. table.concat(stmt:get_names(), ","))
print("step row: " .. tostring(stmt:step() == sqlite3.ROW) .. " " .. stmt:get_value(1) .. " " .. stmt:get_named_values().name)
stmt:finalize()

-- Errors come back as codes and messages.
local bad, code = db:prepare("SELECT x FROM nowhere")
print("bad prepare: " .. tostring(bad) .. " " .. tostring(code == sqlite3.ERROR) .. " " .. db:errmsg())
print("bad exec: " .. db:exec("INSERT INTO scores (name) VALUES (NULL)") .. " " .. tostring(sqlite3.CONSTRAINT))
print("changes: " .. db:changes() .. " total " .. db:total_changes())

print("close: " .. db:close() .. " open " .. tostring(db:isopen()))
print("closed use: " .. tostring(pcall(db.exec, db, "SELECT 1")))
print("memory: " .. tostring(sqlite3.open_memory():isopen()) .. " version " .. (sqlite3.version():match("^3%.") or "?"))
