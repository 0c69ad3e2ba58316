return require("level")("images/cars")
