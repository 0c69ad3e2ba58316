-- The 'ads' library: init makes a provider current; every other function
-- (show, hide, height, load, isLoaded ...) is read from the current provider,
-- the stand-in "KestroProvider.ads" until init succeeds.

local Library = require("KestroLibrary")

local lib = Library:new{ name = "ads", publisherId = "org.kestro", usesProviders = true }

-- Provider name -> the result of that provider's init.
local initialized = {}

function lib.init(providerName, appId, listener)
	if providerName ~= nil and initialized[providerName] then
		if providerName then
			print("WARNING: ads.init() was already called for " .. tostring(providerName) .. ".")
		else
			print("WARNING: ads.init() missing parameters.")
		end
		return false
	end

	if not lib:setCurrentProvider(providerName) then
		return false
	end
	local provider = lib:getProvider()

	if type(appId) ~= "string" then
		appId = provider.testAppId
		native.showAlert("Warning", string.format(
			"No app id was supplied to ads.init(). Using test app id (%s) instead for ad network '%s'",
			tostring(appId or ""), tostring(providerName)), { "OK" })
	end
	if appId == "" then
		print("WARNING: An invalid app ID was given to the ads.init() function. This ID must be set to a non-empty string.")
		return false
	end

	local result = provider.init(providerName, appId, listener)
	-- A nil name cannot be a key; its result is simply not remembered.
	if providerName ~= nil then
		initialized[providerName] = result
	end
	return result
end

return lib
