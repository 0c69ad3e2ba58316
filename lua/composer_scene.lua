-- composer_scene: the class of composer's scene objects. A scene is an event
-- dispatcher that owns a display group, its view, and can build the view's
-- content from a scene file: a JSON document of display objects, their
-- hierarchy, colours, physics bodies and keyframe animations.

local json = require("json")
-- Loading the physics module also makes the global `physics`, which scenes
-- use without requiring it themselves.
local physics = require("physics")
local datafile = require("kestro_datafile")

local Scene = Runtime._super:newClass()

local function physicsLibrary()
	return physics
end

function Scene:new(o)
	local scene = Runtime._super.new(self, o)
	scene:initialize()
	return scene
end

function Scene:initialize()
	self.view = nil
	self._objects = {}
	self._hasPhysics = false
	self._composerFileName = self._composerFileName
end

function Scene:setComposerSceneName(name)
	self._composerFileName = name
end

function Scene:getComposerSceneName()
	return self._composerFileName
end

function Scene:loadFile(fileName)
	local path = system.pathForFile(fileName, system.ResourceDirectory)
	if not path then
		return nil
	end
	-- Only a regular file of limited size is read; anything else is a file
	-- that does not open.
	local text, why = datafile.read(path)
	if not text then
		print(string.format("WARNING: scene file '%s' cannot be read: %s", tostring(fileName), tostring(why)))
		return nil
	end
	return json.decode(text)
end

-- Whether a scene has started physics before. A world that never started
-- cannot be stopped without an error in the log, so the restart stops only
-- what a scene started.
local physicsStartedByScene = false

function Scene:startPhysics()
	local physics = physicsLibrary()
	if physicsStartedByScene then
		physics.stop()
	end
	physics.start()
	physicsStartedByScene = true
end

local function startPhysicsOnce(scene)
	if not scene._hasPhysics then
		scene:startPhysics()
		scene._hasPhysics = true
	end
	return physicsLibrary()
end

------------------------------------------------------------------------------
-- Makers
------------------------------------------------------------------------------

local function channels(color)
	if type(color) ~= "table" then
		return nil
	end
	local r = color.r or color[1]
	local g = color.g or color[2]
	local b = color.b or color[3]
	local a = color.a or color[4]
	return r, g, b, a
end

local function setFill(object, color, needAll)
	local r, g, b, a = channels(color)
	if r == nil and g == nil and b == nil then
		return
	end
	if needAll and (r == nil or g == nil or b == nil) then
		return
	end
	object:setFillColor(r or 0, g or 0, b or 0, a or 1)
end

local function setStroke(object, color, width)
	local r, g, b, a = channels(color)
	if r ~= nil or g ~= nil or b ~= nil then
		object:setStrokeColor(r or 0, g or 0, b or 0, a or 1)
	end
	if width ~= nil then
		object.strokeWidth = width
	end
end

-- A scene file can only name a base directory by its name.
local function baseDirectory(name)
	if type(name) ~= "string" then
		return nil
	end
	name = name:gsub("^system%.", "")
	local value = system[name]
	if value ~= nil and type(value) ~= "function" then
		return value
	end
	return nil
end

local function fontFor(name)
	if name == nil or name == "" or name == "native.systemFont" then
		return native.systemFont
	elseif name == "native.systemFontBold" then
		return native.systemFontBold
	end
	return name
end

-- The group named by a definition's parentGroup: the last direct child of the
-- stage with that tag, else the last group of this scene's file with it.
function Scene:_findParentGroup(tag)
	if tag == nil then
		return nil
	end
	local stage = display.getCurrentStage()
	local found
	for i = 1, stage.numChildren do
		local child = stage[i]
		if child ~= nil and child.tag == tag then
			found = child
		end
	end
	if found == nil then
		for _, object in ipairs(self._objects) do
			if object.tag == tag and object.numChildren ~= nil then
				found = object
			end
		end
	end
	return found
end

-- Each maker fills absent positions and sizes with 0, so that a missing field
-- never shifts the following ones into its place.
local makers = {}

function makers.image(scene, definition, parent)
	local args = {}
	if parent then
		args[#args + 1] = parent
	end
	args[#args + 1] = definition.imageFile
	local base = baseDirectory(definition.baseDir)
	if base ~= nil then
		args[#args + 1] = base
	end
	args[#args + 1] = definition.x or 0
	args[#args + 1] = definition.y or 0
	args[#args + 1] = true
	local object = display.newImage(unpack(args))
	if object then
		setStroke(object, definition.strokeColor, definition.strokeWidth)
	end
	return object
end

function makers.rect(scene, definition, parent)
	local x, y = definition.x or 0, definition.y or 0
	local width, height = definition.rectWidth or 0, definition.rectHeight or 0
	local object
	if parent then
		object = display.newRect(parent, x, y, width, height)
	else
		object = display.newRect(x, y, width, height)
	end
	setFill(object, definition.fillColor, true)
	setStroke(object, definition.strokeColor, definition.strokeWidth)
	return object
end

function makers.circle(scene, definition, parent)
	local x, y, radius = definition.x or 0, definition.y or 0, definition.circleRadius or 0
	local object
	if parent then
		object = display.newCircle(parent, x, y, radius)
	else
		object = display.newCircle(x, y, radius)
	end
	setFill(object, definition.fillColor, true)
	setStroke(object, definition.strokeColor, definition.strokeWidth)
	return object
end

function makers.line(scene, definition, parent)
	local object = display.newLine(definition.x1 or 0, definition.y1 or 0, definition.x2 or 0, definition.y2 or 0)
	if parent then
		parent:insert(object)
	end
	setStroke(object, definition.lineColor, definition.lineWidth)
	if definition.x ~= nil then
		object.x = definition.x
	end
	if definition.y ~= nil then
		object.y = definition.y
	end
	return object
end

function makers.text(scene, definition, parent)
	local text, x, y = tostring(definition.text or ""), definition.x or 0, definition.y or 0
	local font, size = fontFor(definition.font), definition.size
	local object
	if parent then
		object = display.newText(parent, text, x, y, font, size)
	else
		object = display.newText(text, x, y, font, size)
	end
	setFill(object, definition.textColor, false)
	return object
end

function makers.group(scene, definition, parent)
	local object = display.newGroup()
	if parent then
		parent:insert(object)
	end
	object.tag = definition.tag
	return object
end

function Scene:newObject(definition)
	local maker = makers[definition.type]
	if maker == nil then
		return nil
	end
	return maker(self, definition, self:_findParentGroup(definition.parentGroup))
end

------------------------------------------------------------------------------
-- Objects
------------------------------------------------------------------------------

-- Lets a touch drag a body through a touch joint.
local function dragBody(object, event)
	local phase = event.phase
	local stage = display.getCurrentStage()
	if phase == "began" then
		stage:setFocus(object, event.id)
		object.isFocus = true
		object.tempJoint = physicsLibrary().newJoint("touch", object, event.x, event.y)
	elseif object.isFocus then
		if phase == "moved" then
			if object.tempJoint then
				object.tempJoint:setTarget(event.x, event.y)
			end
		elseif phase == "ended" or phase == "cancelled" then
			stage:setFocus(object, nil)
			object.isFocus = false
			if object.tempJoint then
				object.tempJoint:removeSelf()
				object.tempJoint = nil
			end
		end
	end
	return true
end

local bodyFlags = {
	"isSensor", "isBullet", "isFixedRotation", "isBodyActive", "linearDamping", "angularDamping",
	"isSleepingAllowed", "isAwake",
}

function Scene:_addBody(object, definition)
	local physics = startPhysicsOnce(self)
	local radius = tonumber(definition.radius)
	local shape
	if radius ~= nil and radius ~= 0 then
		shape = nil
	else
		radius = nil
		if type(definition.bodyShape) == "table" then
			local xScale, yScale = definition.xScale or 1, definition.yScale or 1
			shape = {}
			for _, point in ipairs(definition.bodyShape) do
				shape[#shape + 1] = (point.x or 0) * xScale
				shape[#shape + 1] = (point.y or 0) * yScale
			end
		end
	end
	physics.addBody(object, definition.bodyType, {
		bounce = definition.bounce, density = definition.density, friction = definition.friction,
		shape = shape, radius = radius,
	})
	if definition.hasJoint == true then
		object:addEventListener("touch", function(event)
			return dragBody(object, event)
		end)
	end
	for _, flag in ipairs(bodyFlags) do
		if definition[flag] then
			object[flag] = definition[flag]
		end
	end
end

function Scene:createObject(definition)
	if definition.type == nil then
		definition.type = "image"
	end
	display.setDefault("background", 1, 1, 1)

	if definition.children ~= nil and definition.sceneName ~= nil then
		local width, height = display.contentWidth, display.contentHeight
		local background = display.newRect(self.view, width / 2, height / 2, width, height)
		if definition.bgColor ~= nil then
			setFill(background, definition.bgColor, false)
		end
		background:toBack()
		if definition.xGravity ~= nil and definition.yGravity ~= nil then
			local physics = startPhysicsOnce(self)
			physics.setGravity(tonumber(definition.xGravity), tonumber(definition.yGravity))
		end
		return
	end

	local object = self:newObject(definition)
	if object == nil then
		return nil
	end
	local isGroup = definition.type == "group"
	if not isGroup then
		if definition.x ~= nil then
			object.x = definition.x
		end
		if definition.y ~= nil then
			object.y = definition.y
		end
	end
	if definition.rotation ~= nil then
		object.rotation = definition.rotation
	end
	if not isGroup and definition.bgColor ~= nil then
		setFill(object, definition.bgColor, false)
	end
	if not isGroup then
		setFill(object, definition.fillColor, true)
	end
	if definition.alpha ~= nil then
		object.alpha = definition.alpha
	end
	if definition.fillEffect ~= nil and object.fill ~= nil then
		object.fill.effect = definition.fillEffect
	end
	if definition.physicsEnabled then
		self:_addBody(object, definition)
	end
	if definition.isVisible ~= nil then
		object.isVisible = definition.isVisible
	end
	object.id = definition.id
	object.tag = definition.tag
	if definition.height ~= nil or (definition.isImage and definition.width ~= nil) then
		if definition.width ~= nil then
			object.width = definition.width
		end
		if definition.height ~= nil then
			object.height = definition.height
		end
	end
	if definition.xScale ~= nil then
		object.xScale = definition.xScale
	end
	if definition.yScale ~= nil then
		object.yScale = definition.yScale
	end
	self._objects[#self._objects + 1] = object
	return object
end

function Scene:load(fileName)
	self._objects = {}
	self._hasPhysics = false
	local data = self:loadFile(fileName)
	if type(data) ~= "table" or type(data.objects) ~= "table" then
		return
	end
	local objects = data.objects
	local root = objects.id1
	if type(root) ~= "table" then
		return
	end
	self:createObject(root)

	-- Depth first, in the file's order, with a stack of its own so that deep
	-- nesting cannot overflow Lua's. An id is made once: one that is its own
	-- ancestor (a cycle) or already has a parent is reported and skipped.
	local placed = { id1 = true }
	local stack = { { children = root.children, parent = self.view, index = 0 } }
	while #stack > 0 do
		local level = stack[#stack]
		level.index = level.index + 1
		local id = type(level.children) == "table" and level.children[level.index] or nil
		if id == nil then
			stack[#stack] = nil
		else
			local definition = objects[id]
			if type(definition) == "table" then
				if placed[id] then
					local ancestor = false
					for i = 1, #stack do
						ancestor = ancestor or stack[i].id == id
					end
					local name = "'" .. tostring(id) .. "'"
					if definition.id ~= nil and tostring(definition.id) ~= tostring(id) then
						name = name .. " ('" .. tostring(definition.id) .. "')"
					end
					print(string.format("WARNING: scene file '%s': object %s %s; it is skipped there",
						tostring(fileName), name,
						(ancestor or id == "id1") and "is a child of itself (a cycle)" or "is a child of more than one group"))
				else
					placed[id] = true
					local object = self:createObject(definition)
					if object ~= nil then
						level.parent:insert(object)
						if definition.type == "group" then
							stack[#stack + 1] = { children = definition.children, parent = object, index = 0, id = id }
						end
					end
				end
			end
		end
	end
end

------------------------------------------------------------------------------
-- Lookups
------------------------------------------------------------------------------

local function collect(objects, field, ...)
	local wanted = {}
	for i = 1, select("#", ...) do
		local value = select(i, ...)
		if value ~= nil then
			wanted[value] = true
		end
	end
	local found = {}
	for _, object in ipairs(objects) do
		local value = object[field]
		if value ~= nil and wanted[value] then
			found[#found + 1] = object
		end
	end
	if #found == 0 then
		return nil
	end
	return found
end

function Scene:getObjectsByTag(...)
	return collect(self._objects, "tag", ...)
end

function Scene:getObjectByTag(tag)
	local found = collect(self._objects, "tag", tag)
	return found and found[1]
end

function Scene:getObjectsByName(...)
	return collect(self._objects, "id", ...)
end

function Scene:getObjectByName(id)
	local found = collect(self._objects, "id", id)
	return found and found[1]
end

function Scene:getGroupByName(id)
	for _, object in ipairs(self._objects) do
		if object.id == id and object.numChildren ~= nil then
			return object
		end
	end
	return nil
end

------------------------------------------------------------------------------
-- Keyframe animation
------------------------------------------------------------------------------

-- Keyframe times are points on one time line: each later keyframe animates
-- from the time of the one before it to its own.
function Scene:computeTransitions(object, keyframes)
	if not object.isVisible or type(keyframes) ~= "table" or #keyframes == 0 then
		return
	end
	local sorted = {}
	for i = 1, #keyframes do
		sorted[i] = keyframes[i]
	end
	table.sort(sorted, function(a, b)
		return (a.position or 0) < (b.position or 0)
	end)

	local first = sorted[1]
	first.params = first.params or {}
	first.params.time = first.time
	for key, value in pairs(first.params) do
		if key ~= "time" then
			object[key] = value
		end
	end

	local delay = first.time or 0
	for i = 2, #sorted do
		local keyframe = sorted[i]
		local params = {}
		for key, value in pairs(keyframe.params or {}) do
			params[key] = value
		end
		local duration = (keyframe.time or 0) - (sorted[i - 1].time or 0)
		params.delay = delay
		params.time = duration
		transition.to(object, params)
		delay = delay + duration
	end
end

return Scene
