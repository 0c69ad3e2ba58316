#!/usr/bin/env lua
print("main runs")
local mod = require("mod")
print("mod", "loaded", mod.answer)
local ok, message = pcall(mod.raise)
print(message)
