local map = native.newMapView(160, 240, 300, 400)
print("type", map.mapType)
map.mapType = "moon"
print("type", map.mapType)
map.mapType = "hybrid"
print("type", map.mapType)
map.isZoomEnabled = false
print("flags", map.isZoomEnabled, map.isScrollEnabled, map.isLocationVisible)

local first = map:getUserLocation()
print("user", first.errorCode, first.errorMessage)
local second = map:getUserLocation()
print("user", second.errorCode, second.isUpdating)

map:setRegion(48.0, 2.0, 0.4, 0.3)
local function onMarker(event)
    print("marker", event.markerId, event.latitude, event.longitude, event.type)
end
print("add", map:addMarker(48.1, 1.9))
print("add", map:addMarker(48.0, 2.0, { title = "Centre", listener = onMarker }))
print("add", map:addMarker(47.9, 2.1, { subtitle = "South", listener = onMarker }))
print("bad image", map:addMarker(48.0, 2.0, { imageFile = "nothing-here.png" }))
map:removeMarker(99)
map:removeMarker(1)
print("add", map:addMarker(48.1, 1.9))

map:addEventListener("mapLocation", function(event)
    print("tap", string.format("%.2f %.2f", event.latitude, event.longitude), event.type, event.isError)
end)

local function onLocation(event)
    if event.isError then
        print("location", event.request, event.isError, event.errorCode)
    else
        print("location", event.request, string.format("%.2f %.2f", event.latitude, event.longitude), event.type)
    end
end
map:requestLocation("old harbour", onLocation)
map:requestLocation("Nowhere", onLocation)
print("listener", pcall(map.requestLocation, map, "Old Harbour", "not a listener"))
local lat, lon = map:getAddressLocation("Hill Farm")
print("address location", string.format("%.2f %.2f", lat, lon))

local function onAddress(event)
    if event.isError then
        print("address", event.isError, event.errorCode)
    else
        print("address", event.street, event.streetDetail, event.city, event.postalCode, event.countryCode)
    end
end
map:nearestAddress(48.04, 2.0, onAddress)
map:nearestAddress(0, 0, onAddress)

-- A marker drawn as an image, with a callout: a touch on the image picks it.
print("add", map:addMarker(47.95, 1.95, { title = "Flag", subtitle = "Blue", imageFile = "flag.png",
    listener = function(event) print("flag", event.markerId) end }))

-- The user switches location services off (frame 10) and on again (12).
local frame = 0
Runtime:addEventListener("enterFrame", function()
    frame = frame + 1
    if frame == 11 then
        local off = map:getUserLocation()
        print("user off", off.errorCode, off.errorMessage, off.latitude)
        -- The map keeps what it showed while the services are off.
        map.isLocationUpdating = false
        print("updating", map.isLocationUpdating)
    elseif frame == 13 then
        map.isLocationUpdating = false
        print("updating", map.isLocationUpdating)
        print("user on", map:getUserLocation().isUpdating)
    end
end)
