-- Patterns deep enough to exhaust the matcher's stack fail with an error the
-- game can catch, in every function that matches, and the run goes on.
local subject = ("a"):rep(200000)
local deep = ("a?"):rep(200000)

local function report(name, ok, message)
    print(name, ok, (tostring(message):gsub("^.-: ", "")))
end

report("find", pcall(string.find, subject, deep))
report("match", pcall(string.match, subject, deep))
report("gmatch", pcall(function()
    for _ in subject:gmatch(deep) do end
end))
report("gsub", pcall(string.gsub, subject, deep, "x"))
report("repetitions", pcall(string.find, ("a"):rep(10), ("a*"):rep(300) .. "b"))

local utf8 = require("plugin.utf8")
report("utf8.find", pcall(utf8.find, subject, deep))
report("utf8.match", pcall(utf8.match, subject, deep))
report("utf8.gmatch", pcall(function()
    for _ in utf8.gmatch(subject, deep) do end
end))
report("utf8.gsub", pcall(utf8.gsub, subject, deep, "x"))

-- Patterns within the bound still match as before.
local first, last = string.find(("a"):rep(150), ("a?"):rep(150) .. "$")
print("shallow", first, last, string.match("key = value", "(%w+)%s*=%s*(%w+)"))

-- A count hook is reached inside one long match too, so a game can bound
-- its own searches.
debug.sethook(function() error("search stopped") end, "", 100000)
report("hooked", pcall(string.find, ("a"):rep(60), ("a-"):rep(30) .. "b"))
report("utf8.hooked", pcall(utf8.find, ("a"):rep(60), ("a-"):rep(30) .. "b"))
debug.sethook()
print("done")
