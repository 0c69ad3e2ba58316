-- The network library's Lua half: argument checks and shifting for
-- network.request, network.download and network.upload, which hand over to the
-- native request_native. The native functions (request_native, cancel,
-- getConnectionStatus, setStatusListener) are added to this table when the
-- library opens.

local Library = require("KestroLibrary")

local lib = Library:new{ name = "network", publisherId = "org.kestro" }

local standardMethods = { GET = true, PUT = true, POST = true, HEAD = true, DELETE = true, PATCH = true }
local warnedMethods = {}

local function checkMethod(method, caller)
	if not standardMethods[method] and not warnedMethods[method] then
		warnedMethods[method] = true
		print("WARNING: nonstandard " .. caller .. " method \"" .. method .. "\" may require custom HTTP headers")
	end
end

local function given(value)
	return value ~= nil and value ~= false
end

-- Raised at the script's call site: level 1 is this function, 2 the
-- wrapper, 3 the script.
local function validate(caller, url, method, listener, params, filename, baseDirectory, contentType)
	if type(url) ~= "string" then
		error("network.request: 'url' parameter must be a string (got " .. type(url) .. ")", 3)
	end
	if given(method) and type(method) ~= "string" then
		error(caller .. ": 'method' parameter must be a string (got " .. type(method) .. ")", 3)
	end
	if given(listener) and type(listener) ~= "function" and type(listener) ~= "table" then
		error(caller .. ": 'listener' parameter must be a function (got " .. type(listener) .. ")", 3)
	end
	if given(params) and type(params) ~= "table" then
		error(caller .. ": 'params' parameter must be a table (got " .. type(params) .. ")", 3)
	end
	if given(filename) and type(filename) ~= "string" then
		error(caller .. ": 'filename' parameter must be a string (got " .. type(filename) .. ")", 3)
	end
	if given(baseDirectory) and type(baseDirectory) ~= "userdata" then
		error(caller .. ": 'baseDirectory' parameter must be a system directory constant (got " .. type(baseDirectory) .. ")", 3)
	end
	if given(contentType) and type(contentType) ~= "string" then
		error(caller .. ": 'contentType' parameter must be a string (got " .. type(contentType) .. ")", 3)
	end
end

local function upperMethod(method, default)
	if type(method) == "string" then
		return string.upper(method)
	end
	return default
end

function lib.request(url, method, listener, params)
	validate("network.request", url, method, listener, params)
	method = upperMethod(method, "GET")
	checkMethod(method, "network.request")
	return lib.request_native(url, method, listener, params)
end

function lib.download(url, method, listener, params, filename, baseDirectory)
	if type(params) == "string" then
		params, filename, baseDirectory = nil, params, filename
	end
	params = params or {}
	if type(params) == "table" then
		params.progress = params.progress and "download" or nil
		local response = type(params.response) == "table" and params.response or {}
		if baseDirectory == system.ResourceDirectory then
			print("WARNING: network.download() cannot save to system.ResourceDirectory, using system.DocumentsDirectory instead")
			baseDirectory = nil
		end
		response.filename = filename
		response.baseDirectory = baseDirectory or system.DocumentsDirectory
		params.response = response
	end
	validate("network.download", url, method, listener, params, filename, baseDirectory)
	method = upperMethod(method, "GET")
	checkMethod(method, "network.download")
	return lib.request_native(url, method, listener, params)
end

function lib.upload(url, method, listener, params, filename, baseDirectory, contentType)
	if type(params) == "string" then
		params, filename, baseDirectory, contentType = nil, params, filename, baseDirectory
	end
	if type(baseDirectory) == "string" then
		baseDirectory, contentType = nil, baseDirectory
	end
	params = params or {}
	if type(params) == "table" then
		params.progress = params.progress and "upload" or nil
		local body = type(params.body) == "table" and params.body or {}
		body.filename = filename
		body.baseDirectory = baseDirectory
		params.body = body
		if contentType then
			params.headers = type(params.headers) == "table" and params.headers or {}
			params.headers["Content-Type"] = contentType
		end
	end
	validate("network.upload", url, method, listener, params, filename, baseDirectory, contentType)
	method = upperMethod(method, "POST")
	checkMethod(method, "network.upload")
	return lib.request_native(url, method, listener, params)
end

-- The full path of a file and whether it is a resource file.
function _network_pathForFile(filename, baseDirectory)
	local isResourceFile = (baseDirectory == nil or baseDirectory == system.ResourceDirectory)
	return system.pathForFile(filename, baseDirectory), isResourceFile
end

return lib
