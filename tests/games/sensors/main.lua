-- The machine's sensors reach the game's listeners: accelerometer samples
-- filtered into gravity and instant parts, gyroscope readings polled once a
-- frame, positions thinned by the distance threshold, headings, errors and
-- the device's orientation.
local function f(value)
    return string.format("%.3f", value)
end

print("sources " .. tostring(system.hasEventSource("accelerometer")) .. " " ..
    tostring(system.hasEventSource("gyroscope")) .. " " .. tostring(system.hasEventSource("location")) .. " " ..
    tostring(system.hasEventSource("heading")) .. " " .. tostring(system.hasEventSource("collision")))

system.setAccelerometerInterval(30)
-- Twenty a second: a reading every 50 ms at most, whatever the frame rate.
system.setGyroscopeInterval(20)
system.setLocationAccuracy(50)
system.setLocationThreshold(100)

Runtime:addEventListener("accelerometer", function(e)
    print("accelerometer gravity " .. f(e.xGravity) .. " " .. f(e.yGravity) .. " " .. f(e.zGravity) ..
        " instant " .. f(e.xInstant) .. " " .. f(e.yInstant) .. " " .. f(e.zInstant) ..
        " raw " .. f(e.xRaw) .. " " .. f(e.yRaw) .. " " .. f(e.zRaw) ..
        " dt " .. f(e.deltaTime) .. " shake " .. tostring(e.isShake) .. " device " .. tostring(e.device))
end)

Runtime:addEventListener("gyroscope", function(e)
    print("gyroscope " .. f(e.xRotation) .. " " .. f(e.yRotation) .. " " .. f(e.zRotation) ..
        " dt " .. f(e.deltaTime))
end)

local positions = 0
Runtime:addEventListener("location", function(e)
    if e.errorCode then
        print("location error " .. e.errorCode .. " " .. e.errorMessage)
    else
        positions = positions + 1
        print("location " .. positions .. " " .. f(e.latitude) .. " " .. f(e.longitude) .. " altitude " .. f(e.altitude) ..
            " accuracy " .. f(e.accuracy) .. " speed " .. f(e.speed) .. " direction " .. f(e.direction))
    end
end)

-- A listener added while a heading goes round hears the next one only.
local added = false
Runtime:addEventListener("heading", function(e)
    print("heading geographic " .. f(e.geographic) .. " magnetic " .. f(e.magnetic))
    if not added then
        added = true
        Runtime:addEventListener("heading", function(e2)
            print("late heading " .. f(e2.geographic))
        end)
    end
end)

Runtime:addEventListener("orientation", function(e)
    print("orientation " .. e.type .. " delta " .. e.delta)
end)
