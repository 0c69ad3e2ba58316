-- Every effect of the list in turn, 50 ms each, between two scenes: where the
-- incoming view starts ("will") and that it comes to rest ("did").
local composer = require("composer")

local effects = {
    "fade", "zoomOutIn", "zoomOutInFade", "zoomInOut", "zoomInOutFade", "flip", "flipFadeOutIn",
    "zoomOutInRotate", "zoomOutInFadeRotate", "zoomInOutRotate", "zoomInOutFadeRotate",
    "fromRight", "fromLeft", "fromTop", "fromBottom", "slideLeft", "slideRight", "slideDown", "slideUp",
    "crossFade",
}
local count = 0
for _ in pairs(composer.effectList) do
    count = count + 1
end
print("effects " .. count)

effect = "none"
composer.gotoScene("left")

local turn = 0
Runtime:addEventListener("enterFrame", function(event)
    if event.frame % 8 == 4 then
        turn = turn + 1
        effect = effects[turn]
        if effect then
            composer.gotoScene(turn % 2 == 1 and "right" or "left", { effect = effect, time = 50 })
        end
    end
end)
