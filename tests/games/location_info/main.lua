-- A headless run stands where the game's Info.json says, given in the
-- environment's form; a table listening for both events hears the position
-- and the heading.
local listener = {}
function listener:location(e)
    print(string.format("location %s %.2f %.2f %.2f", tostring(e.errorCode), e.latitude, e.longitude, e.altitude))
end
function listener:heading(e)
    print(string.format("heading %.2f", e.geographic))
end
Runtime:addEventListener("location", listener)
Runtime:addEventListener("heading", listener)
