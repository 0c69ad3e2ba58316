-- The map's own gestures: a drag scrolls it, the wheel and a pinch zoom it,
-- while the map allows them; a touch that moved is no tap, one that did not
-- is a tap on the marker it began on or else on the map. Each tap reports
-- the coordinate under it, which shows where the region went.
local map = native.newMapView(160, 240, 320, 480)
-- 0.01 degrees a point both ways.
map:setRegion(0, 0, 4.8, 3.2)
print("flags", map.isZoomEnabled, map.isScrollEnabled)
-- Tapped once, the pin goes, out of the way of the taps that follow.
print("marker", map:addMarker(0.5, -0.5, { title = "Pin", listener = function(event)
    print("marker tap", event.markerId, event.type)
    map:removeMarker(event.markerId)
end }))

local taps = 0
map:addEventListener("mapLocation", function(event)
    taps = taps + 1
    print("tap", taps, string.format("%.2f %.2f", event.latitude, event.longitude), event.type)
    if taps == 6 then
        map.isScrollEnabled = false
        map.isZoomEnabled = false
        print("flags", map.isZoomEnabled, map.isScrollEnabled)
    end
end)

Runtime:addEventListener("mouse", function(event)
    if event.type == "scroll" then
        print("game scroll", event.scrollY)
    end
end)
Runtime:addEventListener("touch", function(event)
    print("game touch", event.phase)
end)
