-- A snapshot inside its own group (directly, through a group under it, or
-- through another snapshot) would own itself and never be freed: refused
-- like inserting a group into itself.
local function try(label, group, object)
    local ok, message = pcall(group.insert, group, object)
    print(label, ok, message)
end

local a = display.newSnapshot(50, 50)
try("own group", a.group, a)
try("own canvas", a.canvas, a)

local inner = display.newGroup()
a.group:insert(inner)
try("group under it", inner, a)

local b = display.newSnapshot(50, 50)
a.group:insert(b)
try("each other's group", b.group, a)
try("other way round", a.group, b)

-- Made and removed again and again: everything is freed (the leak checker
-- sees the rest at exit).
for i = 1, 50 do
    local s = display.newSnapshot(20, 20)
    pcall(s.group.insert, s.group, s)
    s:removeSelf()
end
a:removeSelf()
print("done")
