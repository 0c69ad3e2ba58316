-- Game controllers as input devices: connections and disconnections as
-- "inputDeviceStatus", buttons as "key" events naming the device, sticks and
-- triggers as "axis" events.
local function f(value)
    return string.format("%.3f", value)
end

Runtime:addEventListener("inputDeviceStatus", function(e)
    local d = e.device
    print("status " .. d.descriptor .. " changed " .. tostring(e.connectionStateChanged) .. " reconfigured " ..
        tostring(e.reconfigured) .. " " .. d.connectionState .. " player " .. tostring(d.playerNumber) ..
        " driver " .. tostring(d.driver) .. " name " .. tostring(d.displayName) .. " profile " ..
        tostring(d.MFiProfile) .. " axes " .. #d:getAxes())
end)

Runtime:addEventListener("key", function(e)
    print("key " .. e.keyName .. " " .. e.phase .. " code " .. e.nativeKeyCode .. " from " ..
        (e.device and e.device.descriptor or "keyboard"))
end)

Runtime:addEventListener("axis", function(e)
    print("axis " .. e.axis.number .. " " .. e.axis.type .. " raw " .. f(e.rawValue) .. " normalized " ..
        f(e.normalizedValue) .. " from " .. e.device.descriptor)
end)
