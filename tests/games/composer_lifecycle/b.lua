return require("logged")("b")
