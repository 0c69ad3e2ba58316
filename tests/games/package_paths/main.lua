-- Native modules come from the game's kestro-plugins folder and the game's
-- own folder only; package.loadlib reads a relative path from the game's
-- folder, never from the current directory.
local game = system.pathForFile("marker.txt", system.ResourceDirectory):gsub("/marker%.txt$", "")

local function shorten(text)
	text = tostring(text)
	local at = text:find(game, 1, true)
	while at do
		text = text:sub(1, at - 1) .. "GAME" .. text:sub(at + #game)
		at = text:find(game, 1, true)
	end
	return text
end

print("cpath", shorten(package.cpath))
local ok, message = pcall(require, "plugin.nowhere")
print("require", ok, message:find("'%./") == nil, message:find("GAME", 1, true) == nil and message:find(game, 1, true) ~= nil)
for _, path in ipairs({ "./nothing.so", "nothing.so", "sub/../nothing.so" }) do
	local loaded, why, where = package.loadlib(path, "luaopen_nothing")
	print("loadlib", path, loaded, shorten(why):match("^[^:]*"), where)
end
print("loadlib absolute", select(3, package.loadlib("/nowhere/nothing.so", "luaopen_nothing")))
