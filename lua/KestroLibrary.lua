-- KestroLibrary: the class of library tables. A library has a name, a
-- publisher, a version and a revision, and may forward what it lacks to a
-- provider module ("KestroProvider.<name>[.<provider>]").

local Prototype = require("KestroPrototype")

local Library = Prototype:newClass("Library", { shouldNewConvertFirstParameterToInstance = true })

Library.name = "anonymous"
Library.publisherId = "anonymous"
Library.version = 1
Library.revision = 1

local isSimulator = false
if type(system) == "table" and type(system.getInfo) == "function" then
	isSimulator = (system.getInfo("environment") == "simulator")
end

local anonymousLibraryCount = 0

local rootNew = Prototype.new
local rootInitialize = Prototype.initialize

-- Makes a subclass named after parameters.name and turns parameters itself into
-- its instance. Both steps use the root's construction; the class table is not a
-- library instance, so it is neither checked nor given an anonymous name.
function Library:new(parameters)
	local libraryNew = Library.new
	local libraryInitialize = Library.initialize

	Library.new = rootNew
	Library.initialize = rootInitialize
	local ok, class = pcall(self.newClass, self, type(parameters) == "table" and parameters.name or nil)
	Library.initialize = libraryInitialize

	local instance
	if ok then
		ok, instance = pcall(class.new, class, parameters)
	else
		instance = class
	end
	Library.new = libraryNew

	if not ok then
		error(instance, 0)
	end
	return instance
end

local function checkField(library, field, expected)
	local value = rawget(library, field)
	assert(value == nil or type(value) == expected,
		"Expected " .. expected .. " for library property '" .. field .. "'. Got " .. type(value) .. " instead.")
end

function Library:initialize()
	checkField(self, "name", "string")
	checkField(self, "publisherId", "string")
	checkField(self, "version", "number")
	checkField(self, "revision", "number")

	if rawget(self, "name") == nil then
		anonymousLibraryCount = anonymousLibraryCount + 1
		self.name = "anonymous" .. anonymousLibraryCount
	end

	if self.usesProviders == true then
		self:initializeProvider()
	end
	return self
end

function Library:initializeProvider()
	local provider = self:requireProvider()
	if type(provider) == "table" then
		self._provider = provider
		self._providerName = nil
		local library = self
		self:setExtension(function(t, key)
			local current = rawget(library, "_provider")
			if type(current) == "table" then
				return current[key]
			end
			return nil
		end)
	end
end

function Library:providerNameToModuleName(providerName)
	local moduleName = "KestroProvider." .. self.name
	if providerName then
		moduleName = moduleName .. "." .. providerName
	end
	return moduleName
end

function Library:requireProvider(providerName)
	local ok, result = pcall(require, self:providerNameToModuleName(providerName))
	if ok then
		return result
	end

	if not isSimulator then
		assert(false, string.format("ERROR: Could not load provider (%s) due to the following reason: %s.",
			tostring(providerName), tostring(result)))
	end
	print("WARNING: The '" .. tostring(self.name) .. "' provider (" .. tostring(providerName) .. ") is not available on the simulator")
	return nil
end

function Library:getProvider()
	return self._provider
end

function Library:getCurrentProvider()
	return self._providerName
end

function Library:setCurrentProvider(providerName)
	if providerName == self._providerName then
		return false
	end

	local provider = self:requireProvider(providerName)
	if provider then
		self._provider = provider
		self._providerName = providerName
		return true
	end

	if not isSimulator then
		print("ERROR: Could not find provider (" .. self:providerNameToModuleName(providerName) .. ") for library (" .. tostring(self.name) .. ").")
	end
	return false
end

return Library
