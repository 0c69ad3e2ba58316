-- The 'analytics' library's stand-in provider: every function says the library
-- is not available here. A game supplies a real provider as a module
-- "KestroProvider.analytics.<name>" of its own.

local Provider = require("KestroProvider")

local Stub = Provider:newClass("KestroProvider.analytics")
Stub.isStub = true

local function notAvailable()
	print("WARNING: The 'analytics' library is not available on this platform.")
end

Stub.init = notAvailable
Stub.logEvent = notAvailable

return Stub
