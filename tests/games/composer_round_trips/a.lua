-- The scene every round trip returns to: blue cells.
print("a module")
return require("grid_scene").newScene("a", 255)
