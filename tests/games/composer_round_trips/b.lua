-- The scene every round trip goes to: cells without blue.
print("b module")
return require("grid_scene").newScene("b", 0)
