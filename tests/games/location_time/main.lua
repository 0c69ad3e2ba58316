-- Positions carry their date as seconds since 1970, as os.time() counts, in
-- the events and in a map view's user location; their spacing follows the
-- frames. A heading carries its two directions.
local function isDate(t)
    return type(t) == "number" and math.abs(t - os.time()) < 3600
end

local map = native.newMapView(160, 240, 300, 400)
-- The first ask starts the authorisation.
map:getUserLocation()

local times = {}
Runtime:addEventListener("location", function(e)
    times[#times + 1] = e.time
    print(string.format("location %.2f %.2f date %s", e.latitude, e.longitude, tostring(isDate(e.time))))
    if #times == 2 then
        print(string.format("apart %.3f", times[2] - times[1]))
        local user = map:getUserLocation()
        print(string.format("user %.2f %.2f date %s same %s", user.latitude, user.longitude,
            tostring(isDate(user.time)), tostring(math.abs(user.time - e.time) < 0.001)))
    end
end)
Runtime:addEventListener("heading", function(e)
    print(string.format("heading %.1f %.1f time %s", e.geographic, e.magnetic, tostring(e.time)))
end)
