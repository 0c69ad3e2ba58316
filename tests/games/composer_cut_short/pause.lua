local composer = require("composer")
print("pause module at " .. frame)
return require("logged_scene")("pause", composer.newScene())
