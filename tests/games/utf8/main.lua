-- The UTF-8 string module as a game uses it: counting, cutting and searching
-- text in characters, case, widths, and text that is not valid UTF-8.
local utf8 = require("plugin.utf8")
print("loaded", type(utf8), rawequal(utf8, package.loaded["plugin.utf8"]))

local greeting = "Grüße, 世界! 😀"
print("len", utf8.len(greeting), #greeting)
print("sub", utf8.sub(greeting, 8, 9), utf8.sub(greeting, -1))
print("char", utf8.char(72, 233, 20013, 128512))
print("codepoint", utf8.codepoint(greeting, 1, 4))
print("offset", utf8.offset(greeting, 8), utf8.offset(greeting, -1))

local codes = {}
for position, code in utf8.codes("aé中😀") do
    codes[#codes + 1] = position .. ":" .. code
end
print("codes", table.concat(codes, " "))

local characters = {}
for c in utf8.gmatch("aé中😀", utf8.charpattern) do
    characters[#characters + 1] = c
end
print("charpattern", table.concat(characters, "|"))

print("upper", utf8.upper("grüße ελλάδα привет"))
print("lower", utf8.lower("ÉCOLE ΣΟΦΊΑ МОСКВА"))
print("reverse", utf8.reverse("añb中"))
print("byte", utf8.byte("añb", 2), utf8.byte("añb", -1))
print("insert", utf8.insert("añb", 3, "→"), utf8.insert("añb", "!"))
print("remove", utf8.remove("añb中"), utf8.remove("añb中", 2, 3))
print("width", utf8.width("abc"), utf8.width("世界"), utf8.width("e\204\129"), utf8.width(0x1F600))
print("escape", utf8.escape("%233t%u{233} %x4E16%x{754C}"))

print("find", utf8.find(greeting, "世界"))
print("find pattern", utf8.find(greeting, "(%a+),"))
print("match", utf8.match("name = Zoë", "(%w+)%s*=%s*(%w+)"))
local words = {}
for word in utf8.gmatch(greeting, "%a+") do
    words[#words + 1] = word
end
print("gmatch", table.concat(words, "|"))
print("gsub", utf8.gsub("héllo wörld", "(%a)(%a*)", function(first, rest)
    return utf8.upper(first) .. rest
end))

-- Text that is not valid UTF-8: a sequence cut off at the end, a stray
-- continuation byte, an overlong form, a surrogate and a value past U+10FFFF.
-- len gives nil and the position of the first byte that starts no character.
local function firstInvalid(text)
    local count, position = utf8.len(text)
    return count == nil and position or "valid"
end
print("invalid len", firstInvalid("ab\228\184"), firstInvalid("a\128b"), firstInvalid("\192\175"),
    firstInvalid("x\237\160\128"), firstInvalid("\244\144\128\128"), utf8.len("x\237\160\128", 1, -1, true))
-- The message of an error, without the place it was raised at.
local function failure(...)
    local ok, message = pcall(...)
    return ok, (tostring(message):gsub("^.-:%d+: ", ""))
end
print("invalid codepoint", failure(utf8.codepoint, "a\128", 2))
print("invalid sub", utf8.sub("ab\228\184", -1) == "\184", utf8.len(utf8.sub("a\128b", 1, 2), 1, 1))
print("invalid reverse", utf8.reverse("a\128é") == "é\128a")
print("invalid codes", failure(function() for _ in utf8.codes("ab\228\184") do end end))
