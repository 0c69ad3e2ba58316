-- Every library the runtime makes global is also a module: requiring it by
-- name gives the very table of the global. Modules that make their global
-- when loaded (physics) give it after the first require.

local globals = { "display", "graphics", "system", "native", "audio", "media", "al", "network",
	"timer", "transition", "easing" }
for _, name in ipairs(globals) do
	local ok, module = pcall(require, name)
	print(name, type(_G[name]), ok and module == _G[name])
end

print("physics before", type(physics))
local physicsModule = require("physics")
print("physics", type(physics), physicsModule == physics, require("physics") == physics)

-- The modules that are only reached through require load, and give the
-- same table each time.
local modules = { "json", "crypto", "store", "composer", "widget", "sqlite3", "lpeg", "re" }
for _, name in ipairs(modules) do
	local ok, module = pcall(require, name)
	print(name, ok and type(module), ok and require(name) == module)
end
