-- The 'analytics' library: init makes a provider current; logEvent and the
-- rest are read from the current provider, the stand-in
-- "KestroProvider.analytics" until init succeeds.

local Library = require("KestroLibrary")

local lib = Library:new{ name = "analytics", publisherId = "org.kestro", usesProviders = true }

-- Provider name -> the result of that provider's init.
local initialized = {}

-- init(appId) uses the provider "flurry"; init(providerName, appId) the one named.
function lib.init(a, b)
	local providerName, appId = a, b
	if b == nil then
		providerName, appId = "flurry", a
	end

	if providerName ~= nil and initialized[providerName] then
		if providerName then
			print("WARNING: analytics.init() was already called for " .. tostring(providerName) .. ".")
		else
			print("WARNING: analytics.init() missing parameters.")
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
			"No app id was supplied to analytics.init(). Using test app id (%s) instead for analytics provider '%s'",
			tostring(appId or ""), tostring(providerName)), { "OK" })
	end
	if appId == "" then
		print("WARNING: An invalid app ID was given to the analytics.init() function. This ID must be set to a non-empty string.")
		return false
	end

	local result = provider.init(providerName, appId)
	if providerName ~= nil then
		initialized[providerName] = result
	end
	return result
end

return lib
