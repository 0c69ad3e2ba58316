-- Reads the game's on-demand resources manifest, "onDemandResources.json" in
-- the game's folder: an object from tag to a folder of the game holding that
-- tag's resources, e.g. { "level2": "odr/level2" }. Answers a table from tag
-- to the folder's full path. Folders must lie inside the game's folder.

return function()
	local manifest = system.pathForFile("onDemandResources.json", system.ResourceDirectory)
	if not manifest then
		return {}
	end
	local file = io.open(manifest, "r")
	if not file then
		return {}
	end
	local text = file:read("*a")
	file:close()

	local ok, decoded = pcall(require("json").decode, text)
	if not ok or type(decoded) ~= "table" then
		print("WARNING: onDemandResources.json: not a JSON object of tags and folders")
		return {}
	end

	local root = string.match(manifest, "^(.*)/[^/]*$") or "."
	local tags = {}
	for tag, folder in pairs(decoded) do
		local inside = type(folder) == "string" and folder ~= "" and string.sub(folder, 1, 1) ~= "/"
			and not string.find("/" .. folder .. "/", "/%.%./")
		if type(tag) == "string" and inside then
			tags[tag] = root .. "/" .. string.gsub(folder, "/+$", "")
		else
			print("WARNING: onDemandResources.json: tag '" .. tostring(tag) .. "' left out: its folder must be a folder inside the game's folder")
		end
	end
	return tags
end
