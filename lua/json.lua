-- json: JSON decoding, encoding and pretty-printing over the dkjson module.
--
-- The module is the dkjson table itself with a few functions wrapped, so every
-- other dkjson function (null, quotestring, addnewline, encodeexception, ...)
-- stays reachable through it.

local json = require("dkjson")
local datafile = require("kestro_datafile")

local dkjsonDecode = json.decode
local dkjsonEncode = json.encode

json.version = json.version .. "-1"

function json.decode(text, ...)
	if text == nil then
		error("json.decode called with nil string", 2)
	end
	return dkjsonDecode(text, ...)
end

-- A value that cannot be encoded (a function, userdata, a cycle) is written as
-- a string holding the error text unless the caller's state says otherwise.
function json.encode(value, state)
	state = state or {}
	if state.exception == nil then
		state.exception = json.encodeexception
	end
	return dkjsonEncode(value, state)
end

function json.prettify(value)
	if value == nil then
		error("json.prettify called with nil string", 2)
	end

	if type(value) == "string" then
		local decoded, position, message = dkjsonDecode(value)
		if message ~= nil then
			error("json.prettify: invalid input: " .. tostring(message), 2)
		end
		if position < #value then
			print("Warning: json.prettify: extra data at end of JSON")
			return nil
		end
		value = decoded
	end

	if type(value) ~= "table" then
		error("json.prettify takes a string or a table (got " .. type(value) .. ")", 2)
	end

	local keys = {}
	for key in pairs(value) do
		keys[#keys + 1] = key
	end
	local ok, message = pcall(table.sort, keys)
	if not ok then
		error(message, 2)
	end

	return json.encode(value, { indent = true, keyorder = keys })
end

-- Only a regular file of limited size is read: a folder, a device or a pipe
-- fails as a file that does not open.
function json.decodeFile(path, ...)
	local text, openError = datafile.read(tostring(path))
	if not text then
		return nil, 0, "Cannot open file " .. tostring(path) .. ": " .. tostring(openError)
	end

	local value, position, message = json.decode(text, ...)
	if message ~= nil then
		return nil, position, message
	end
	return value, 0, nil
end

return json
