-- The 'ads' library's stand-in provider: every function says the library
-- is not available here. A game supplies a real provider as a module
-- "KestroProvider.ads.<name>" of its own.

local Provider = require("KestroProvider")

local Stub = Provider:newClass("KestroProvider.ads")
Stub.isStub = true
Stub.testAppId = "No_TestAppId_Exists"

local function notAvailable()
	print("WARNING: The 'ads' library is not available on this platform.")
end

Stub.init = notAvailable
Stub.show = notAvailable
Stub.hide = notAvailable
Stub.height = notAvailable
Stub.load = notAvailable
Stub.isLoaded = notAvailable

return Stub
