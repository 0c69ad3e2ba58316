-- KestroPrototype: the root of the class scheme shared by the engine's Lua
-- libraries and plugins. A class is a table whose own "class" field is itself;
-- an instance names its class in "class". Every class and instance serves as
-- the metatable of what is made from it.

local Prototype = {}
Prototype.__index = Prototype
Prototype.super = Prototype
Prototype.class = Prototype
Prototype._defaults = { newClassOptions = {}, anonymousCount = 0 }

local function checkTableArgument(value, position)
	assert(value == nil or type(value) == "table",
		"Bad argument #" .. position .. " to new() (Expected table. Got " .. type(value) .. ".)")
end

function Prototype:new(a, b)
	checkTableArgument(a, 1)
	checkTableArgument(b, 2)

	local instance, parameters
	if self.shouldNewConvertFirstParameterToInstance then
		instance = a or {}
		parameters = b
	else
		instance = {}
		parameters = a
	end

	setmetatable(instance, self)
	instance.__index = instance
	instance.__metatableOrig = self
	if self:isClass() then
		instance.class = self
	else
		instance.class = self.class
	end

	instance:initialize(parameters)
	return instance
end

function Prototype:initialize(parameters)
end

function Prototype:newClass(name, options)
	options = options or self._defaults.newClassOptions

	local class = self.class:new()
	if name == nil then
		local defaults = Prototype._defaults
		name = "KestroPrototype.anonymous." .. defaults.anonymousCount
		defaults.anonymousCount = defaults.anonymousCount + 1
	end

	class.name = name
	class.super = self
	class.class = class
	class.shouldNewConvertFirstParameterToInstance = options.shouldNewConvertFirstParameterToInstance
	return class
end

function Prototype:isClass()
	return rawget(self, "class") == self
end

-- Puts a lookup in front of the class chain: a missing key first goes to
-- extension(t, key), and only when that gives nil to the lookup the object had
-- when it was made. A nil extension restores the plain class chain.
function Prototype:setExtension(extension)
	local original = rawget(self, "__metatableOrig")
	if extension then
		setmetatable(self, {
			__index = function(t, key)
				local value = extension(t, key)
				if value == nil and original then
					local lookup = original.__index
					if type(lookup) == "function" then
						value = lookup(t, key)
					elseif type(lookup) == "table" then
						value = lookup[key]
					end
				end
				return value
			end
		})
	else
		setmetatable(self, original)
	end
end

function Prototype:instanceOf(class)
	if type(class) ~= "table" or type(class.isClass) ~= "function" or not class:isClass() then
		return false
	end

	local c = self.class
	while type(c) == "table" do
		if c == class then
			return true
		end
		local super = c.super
		if super == c then
			return false
		end
		c = super
	end
	return false
end

function Prototype:isRoot()
	return self == Prototype
end

return Prototype
