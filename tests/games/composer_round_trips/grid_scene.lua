-- A full-screen scene of 4 x 6 cells of 80 x 80 points, each of its own
-- colour: a view drawn out of place, scaled, turned or faded shows wrong
-- colours somewhere on the screen.
local composer = require("composer")

local grid = { columns = 4, rows = 6, side = 80 }

-- The colour of a cell (0 ... 255 a channel) of the scene with that blue.
function grid.colour(blue, column, row)
    return 40 + column * 50, 30 + row * 36, blue
end

-- A scene named name whose cells have that blue; it reports its creation
-- and destruction by print and every event to the game's observer.
function grid.newScene(name, blue)
    local scene = composer.newScene()
    function scene:create()
        print(name .. " create")
        for row = 0, grid.rows - 1 do
            for column = 0, grid.columns - 1 do
                local r, g, b = grid.colour(blue, column, row)
                local cell = display.newRect(self.view, (column + 0.5) * grid.side, (row + 0.5) * grid.side,
                    grid.side, grid.side)
                cell:setFillColor(r / 255, g / 255, b / 255)
            end
        end
    end
    function scene:show(event)
        observe(name .. " show " .. event.phase)
    end
    function scene:hide(event)
        observe(name .. " hide " .. event.phase)
    end
    function scene:destroy()
        print(name .. " destroy")
    end
    for _, kind in ipairs({ "create", "show", "hide", "destroy" }) do
        scene:addEventListener(kind, scene)
    end
    return scene
end

return grid
