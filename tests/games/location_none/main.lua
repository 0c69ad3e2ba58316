-- A machine with no position: "location" listeners get the error, and
-- there is no heading.
Runtime:addEventListener("location", function(e)
    print("location error " .. tostring(e.errorCode) .. " " .. tostring(e.errorMessage))
end)
Runtime:addEventListener("heading", function(e)
    print("heading from nowhere")
end)
