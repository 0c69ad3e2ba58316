-- Errors whose value is not a string reach the error policy like any other:
-- logged, heard by "unhandledError", with a message made from the value.
Runtime:addEventListener("unhandledError", function(event)
    print("unhandled: " .. event.errorMessage)
    return true
end)

local values = {
    function() error(nil) end,
    function() error(setmetatable({}, { __tostring = function() error("tostring fails") end })) end,
    function() error(setmetatable({}, { __tostring = function() return "custom error object" end })) end,
    function() error(true) end,
    function() error(42) end,
}
Runtime:addEventListener("enterFrame", function(event)
    local raise = values[event.frame]
    if raise then
        raise()
    end
end)

error({ code = 42 })
