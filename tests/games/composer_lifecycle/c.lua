return require("logged")("c")
