return require("level")("deep/a/b")
