-- The 'gameNetwork' library's stand-in provider: every function says the library
-- is not available here. A game supplies a real provider as a module
-- "KestroProvider.gameNetwork.<name>" of its own.

local Provider = require("KestroProvider")

local Stub = Provider:newClass("KestroProvider.gameNetwork")

local function notAvailable()
	print("WARNING: The 'gameNetwork' library is not available on this platform.")
end

Stub.init = notAvailable
Stub.request = notAvailable
Stub.show = notAvailable

return Stub
