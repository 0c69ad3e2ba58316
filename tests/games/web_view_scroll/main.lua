-- A page three views high (red, green, blue stripes) scrolled by the wheel
-- over the view: the green stripe comes up in its place.
display.setDefault("background", 0, 0, 0)
local web = native.newWebView(160, 240, 300, 200)
web:request("stripes.html", system.ResourceDirectory)
