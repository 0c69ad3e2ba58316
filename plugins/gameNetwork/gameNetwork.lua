-- The 'gameNetwork' library: init makes a provider current ("kestro" when no
-- name is given) and hands it all its arguments; request, show and the rest
-- are read from the current provider, the stand-in
-- "KestroProvider.gameNetwork" until init succeeds.

local Library = require("KestroLibrary")

local lib = Library:new{ name = "gameNetwork", publisherId = "org.kestro", usesProviders = true }

-- Provider name -> the result of that provider's init.
local initialized = {}

function lib.init(...)
	local providerName = ...
	if not providerName then
		providerName = "kestro"
	end

	if type(providerName) ~= "string" then
		print("WARNING: gameNetwork.init() expects first parameter to be a string for the providerName.")
		return false
	end
	if initialized[providerName] then
		print("WARNING: gameNetwork.init() was already called for " .. providerName .. ".")
		return false
	end
	if not lib:setCurrentProvider(providerName) then
		return false
	end
	local result = lib:getProvider().init(...)
	initialized[providerName] = result
	return result
end

return lib
