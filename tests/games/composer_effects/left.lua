-- The left one of the two scenes the effects change between.
return require("reporting_scene")("left")
