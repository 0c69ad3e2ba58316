-- A scene whose file starts physics with its own gravity.
local composer = require("composer")
local scene = composer.newScene("level2")

function scene:create()
    local crate, wheel = self:getObjectByName("crate"), self:getObjectByName("wheel")
    print("level2 physics " .. tostring(self._hasPhysics) .. " gravity " .. table.concat({ physics.getGravity() }, " "))
    print("crate " .. tostring(crate.bodyType) .. " fixed " .. tostring(crate.isFixedRotation)
        .. " wheel " .. tostring(wheel.bodyType))
end
scene:addEventListener("create", scene)
return scene
