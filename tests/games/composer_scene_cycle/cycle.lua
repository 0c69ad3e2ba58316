-- A scene whose file lists groups inside themselves.
local composer = require("composer")
local scene = composer.newScene("cycle")

function scene:create()
    local names = {}
    for _, object in ipairs(self._objects) do
        names[#names + 1] = object.id
    end
    print("objects " .. table.concat(names, ","))
    print(string.format("children outer %d inner %d other %d", self:getObjectByName("outer").numChildren,
        self:getObjectByName("inner").numChildren, self:getObjectByName("other").numChildren))
end
scene:addEventListener("create", scene)
return scene
