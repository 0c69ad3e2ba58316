-- A scene named after its scene file, level1.zqscene: composer builds its
-- objects before "create".
local composer = require("composer")
local scene = composer.newScene("level1")

local function ids(objects)
    local names = {}
    for i, object in ipairs(objects or {}) do
        names[i] = object.id
    end
    return table.concat(names, ",")
end

function scene:create(event)
    print("file " .. self:getComposerSceneName())
    print("objects " .. #self._objects .. " physics " .. tostring(self._hasPhysics))
    print("walls " .. ids(self:getObjectsByTag("wall")) .. " first " .. self:getObjectByTag("wall").id)
    print("walls or hud " .. ids(self:getObjectsByTag("hud", "wall")))
    print("no tag " .. tostring(self:getObjectsByTag("nothing")))
    print("by name " .. ids(self:getObjectsByName("ball", "bar")) .. " " .. self:getObjectByName("title").text)
    local panel = self:getGroupByName("panel")
    print("panel children " .. panel.numChildren .. " group of bar " .. tostring(self:getGroupByName("bar")))
    print("hidden visible " .. tostring(self:getObjectByName("hidden").isVisible))
    print("top level " .. self.view.numChildren)

    -- Keyframes out of order: at 0 ms x = 10, by 300 ms x = 40, by 600 ms x = 90.
    local mover = self:getObjectByTag("moving")
    self:computeTransitions(mover, {
        { position = 3, time = 600, params = { x = 90 } },
        { position = 1, time = 0, params = { x = 10 } },
        { position = 2, time = 300, params = { x = 40 } },
    })
end
scene:addEventListener("create", scene)
return scene
