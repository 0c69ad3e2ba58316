-- The json module: encode/decode round trips, nulls, pretty printing, files
-- and errors.
local json = require("json")

local value = {
    name = "caf\195\169", count = 3, ratio = 0.5, ok = true, off = false,
    list = { 1, 2, { nested = "yes" } }, empty = {},
}
local text = json.encode(value)
local back = json.decode(text)
print("round trip", back.name, back.count, back.ratio, back.ok, back.off, #back.list, back.list[3].nested)

-- Keys come out sorted when asked; arrays stay arrays.
print("ordered", json.encode({ b = 1, a = { 3, 2, 1 } }, { keyorder = { "a", "b" } }))

-- null decodes to json.null with the option, to nil without.
local withNull = json.decode('{"a":null,"b":[1,null,3]}')
print("null", withNull.a == nil, withNull.b[3])
print("null value", json.decode("null", 1, json.null) == json.null)

-- Escapes survive both ways.
local escaped = json.encode({ s = 'quote " slash \\ tab \t newline \n' })
print("escaped", escaped)
print("unescaped", json.decode(escaped).s == 'quote " slash \\ tab \t newline \n')
print("unicode", json.decode('"\\u00e9\\u20ac"') == "\195\169\226\130\172")

-- Pretty printing puts members on lines of their own.
local pretty = json.prettify({ a = 1 })
print("pretty lines", select(2, pretty:gsub("\n", "\n")) >= 2)

-- A file in the documents folder read back with decodeFile.
local path = system.pathForFile("data.json", system.DocumentsDirectory)
local file = assert(io.open(path, "w"))
file:write(json.encode({ saved = { 10, 20 } }))
file:close()
local loaded = json.decodeFile(path)
print("file", loaded and loaded.saved[2])

-- Malformed text: nil, the position and a message, no Lua error.
local bad, position, message = json.decode('{"a": [1, 2')
print("bad", bad, position ~= nil, message ~= nil)
local ok, encoded, reason = pcall(json.encode, { f = print })
print("encode function", ok, encoded, reason)
