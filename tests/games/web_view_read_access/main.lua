-- Pages of the game's files load scripts, stylesheets and images only from
-- under the folder that holds them: a page of the game's folder not from
-- Documents (by ../ or by an absolute file URL), a page saved in Documents
-- not from the game's folder. Each page reports what it could load by asking for a
-- page named after it.
local function show(label, event)
	local url = tostring(event.url):match("[^/]*$")
	if event.errorCode then
		print(string.format("%s: error %d %s", label, event.errorCode, url))
	else
		print(string.format("%s: %s %s", label, tostring(event.type), url))
	end
end

local function write(name, text)
	local file = assert(io.open(system.pathForFile(name, system.DocumentsDirectory), "wb"))
	file:write(text)
	file:close()
end

local function fileURL(path)
	return "file://" .. path
end

-- The same image as inside.png, and a script that marks the page.
local image = assert(io.open(system.pathForFile("inside.png", system.ResourceDirectory), "rb")):read("*a")
write("outside.png", image)
write("outside.js", 'marks.push("outside");\n')
write("saved.js", 'marks.push("saved");\n')
write("outside.css", "body { margin: 0; }\n")

local documents = system.pathForFile("", system.DocumentsDirectory):gsub("/$", "")
local resources = system.pathForFile("", system.ResourceDirectory):gsub("/$", "")
local up = ("../"):rep(40)

local function page(scripts, images, sheets)
	local parts = { "<html><head><script>var marks = [];</script>" }
	for _, item in ipairs(sheets) do
		parts[#parts + 1] = string.format(
			'<link rel="stylesheet" href="%s" onload="marks.push(\'%s\')">', item[1], item[2])
	end
	for _, src in ipairs(scripts) do
		parts[#parts + 1] = string.format('<script src="%s"></script>', src)
	end
	parts[#parts + 1] = "</head><body>"
	for _, item in ipairs(images) do
		parts[#parts + 1] = string.format(
			'<img src="%s" onload="marks.push(\'%s\')">', item[1], item[2])
	end
	parts[#parts + 1] = [[<script>
window.onload = function() { location.href = "report-" + (marks.sort().join("-") || "none") + ".html"; };
</script></body></html>]]
	return table.concat(parts, "\n")
end

-- The game's page: its own script and image load, Documents' do not.
local gamePage = page(
	{ "inside.js", up .. documents:sub(2) .. "/outside.js", fileURL(documents .. "/outside.js") },
	{ { "inside.png", "img-inside" }, { up .. documents:sub(2) .. "/outside.png", "img-up" },
	  { fileURL(documents .. "/outside.png"), "img-absolute" } },
	{ { "inside.css", "css-inside" }, { fileURL(documents .. "/outside.css"), "css-absolute" } })
-- A page saved in Documents: its own script loads, the game's does not.
write("saved.html", page(
	{ "saved.js", fileURL(resources .. "/inside.js") },
	{ { "outside.png", "img-saved" }, { fileURL(resources .. "/inside.png"), "img-game" } },
	{ { "outside.css", "css-saved" }, { fileURL(resources .. "/inside.css"), "css-game" } }))

local web = native.newWebView(160, 240, 300, 200)
web:addEventListener("urlRequest", function(event) show("web", event) end)

local steps = {
	[1] = function() web:load(gamePage, system.ResourceDirectory) end,
	[6] = function() web:request("saved.html", system.DocumentsDirectory) end,
	[12] = function() print("done") end,
}

local frame = 0
Runtime:addEventListener("enterFrame", function()
	frame = frame + 1
	if steps[frame] then
		steps[frame]()
	end
end)
