-- File names that climb out of the folder they are named against reach
-- nothing outside it: display.save writes nothing there (it reports the
-- file it could not write), system.pathForFile gives no path and a sound
-- so named does not load. A name into a subfolder still saves.
local lfs = require("lfs")
display.setDefault("background", 0, 0, 0)

local documents = system.pathForFile(nil, system.DocumentsDirectory)
local temporary = system.pathForFile(nil, system.TemporaryDirectory)
lfs.mkdir(documents .. "/sub")

local function exists(path)
	local file = io.open(path, "rb")
	if file then
		file:close()
	end
	return file ~= nil
end

print("pathForFile", system.pathForFile("../x.png", system.DocumentsDirectory),
	system.pathForFile("sub/../../x.png", system.TemporaryDirectory),
	system.pathForFile("sub/x.png", system.DocumentsDirectory) == documents .. "/sub/x.png")
print("sound", audio.loadSound("../../../../x.wav", system.DocumentsDirectory))

local square = display.newRect(16, 16, 16, 16)
square:setFillColor(1, 0, 0)
timer.performWithDelay(1, function()
	display.save(square, { filename = "../../../../escaped.png", baseDir = system.DocumentsDirectory })
	display.save(square, { filename = "sub/../../escaped.png", baseDir = system.TemporaryDirectory })
	display.save(square, "../escaped.png")
	display.save(square, { filename = "sub/kept.png", baseDir = system.DocumentsDirectory })
	print("kept", exists(documents .. "/sub/kept.png"))
	print("escaped", exists(documents .. "/../../../../escaped.png"), exists(temporary .. "/../escaped.png"),
		exists(documents .. "/../escaped.png"))
end)
