return require("logged")("a")
