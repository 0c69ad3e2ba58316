-- A headless run stands where KESTRO_LOCATION says: "location" and
-- "heading" arrive once their listeners start them, and a map view knows
-- the user's position.
local function f(x)
    return string.format("%.2f", x)
end
Runtime:addEventListener("location", function(e)
    print("location " .. tostring(e.errorCode) .. " " .. f(e.latitude) .. " " .. f(e.longitude) .. " " ..
        f(e.altitude))
end)
Runtime:addEventListener("heading", function(e)
    print("heading " .. f(e.geographic) .. " " .. f(e.magnetic))
end)
local map = native.newMapView(160, 240, 300, 400)
local user = map:getUserLocation()
print("user " .. tostring(user.errorCode) .. " " .. f(user.latitude) .. " " .. f(user.longitude))
