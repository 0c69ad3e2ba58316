-- The provider libraries: the stand-in providers answer every call with
-- their warning; a provider the game supplies is made current by init.
local ads = require("ads")
local analytics = require("analytics")
local gameNetwork = require("gameNetwork")

ads.show("banner")
print("ads stub", ads.isStub, ads.testAppId)
analytics.logEvent("levelStart")
print("analytics stub", analytics.isStub)
gameNetwork.request("loadScores")

-- One argument asks for the "flurry" provider, which this game lacks.
local ok, message = pcall(analytics.init, "APP")
print("analytics flurry", ok, (string.find(tostring(message), "KestroProvider.analytics.flurry", 1, true)) ~= nil)

print("gameNetwork number", gameNetwork.init(12))

local Provider = require("KestroProvider")
package.preload["KestroProvider.ads.house"] = function()
	local house = Provider:newClass("KestroProvider.ads.house")
	house.testAppId = "house-test-id"
	function house.init(name, appId, listener)
		print("house init", name, appId, type(listener))
		return true
	end
	function house.show(kind)
		print("house show", kind)
	end
	return house
end
package.preload["KestroProvider.ads.empty"] = function()
	local empty = Provider:newClass("KestroProvider.ads.empty")
	function empty.init() print("empty init called") return true end
	return empty
end

print("ads init", ads.init("house", nil, function() end))
ads.show("interstitial")
print("ads again", ads.init("house", "other"))
print("ads empty id", ads.init("empty", ""))

package.preload["KestroProvider.analytics.counter"] = function()
	local counter = Provider:newClass("KestroProvider.analytics.counter")
	function counter.init(name, appId) print("counter init", name, appId) return "ready" end
	function counter.logEvent(name) print("counter event", name) end
	return counter
end
print("analytics init", analytics.init("counter", "KEY-1"))
analytics.logEvent("levelEnd")

package.preload["KestroProvider.gameNetwork.kestro"] = function()
	local net = Provider:newClass("KestroProvider.gameNetwork.kestro")
	function net.init(...) print("net init", select("#", ...), ...) return true end
	return net
end
print("gameNetwork init", gameNetwork.init(nil, "extra"))
print("gameNetwork again", gameNetwork.init("kestro"))
