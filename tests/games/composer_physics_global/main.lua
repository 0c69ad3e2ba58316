-- A game as people write them: composer is required, physics never is, and
-- the global `physics` is used straight away (loading composer loads it).
local composer = require("composer")
display.setDefault("background", 0, 0, 0)

physics.start()
physics.setGravity(0, 20)
print("physics", type(physics), physics == require("physics"))

composer.gotoScene("level")
