-- composer: organises a game into scenes. A scene is a Lua module that
-- returns a scene object owning one display group, its view. Composer loads
-- scene modules on demand, moves between them with animated effects, shows
-- one overlay scene above the current one, keeps a history of shown scenes
-- and tells each scene what happens to it through "create", "show", "hide"
-- and "destroy" events ("show" and "hide" in a "will" and a "did" phase).

local Library = require("KestroLibrary")
local Scene = require("composer_scene")

local composer = Library:new({ name = "composer", publisherId = "org.kestro", version = 2 })

composer.stage = display.newGroup()
composer.loadedScenes = {}
composer.loadedSceneModules = {}
composer.variables = {}
composer.recycleOnLowMemory = true
composer.recycleOnSceneChange = false
composer.isDebug = false
composer.debugPrefix = "COMPOSER: "
composer._currentModule = nil
composer._currentScene = nil
composer._previousScene = nil
composer._currentOverlayScene = nil
composer._touchOverlay = nil
composer._modalRect = nil

local W = display.contentWidth
local H = display.contentHeight

local function debugPrint(message)
	if composer.isDebug then
		print(composer.debugPrefix)
		print(message)
		print("")
	end
end

------------------------------------------------------------------------------
-- Effects
------------------------------------------------------------------------------

local function merge(base, extra)
	local result = {}
	for key, value in pairs(base) do
		result[key] = value
	end
	for key, value in pairs(extra or {}) do
		result[key] = value
	end
	return result
end

local fadeOut = { alphaStart = 1.0, alphaEnd = 0 }
local fadeIn = { alphaStart = 0, alphaEnd = 1.0 }
local spinOut = { rotationStart = 0, rotationEnd = -360 }
local spinIn = { rotationStart = -360, rotationEnd = 0 }

local zoomOutInFrom = { xEnd = W * 0.5, yEnd = H * 0.5, xScaleEnd = 0.001, yScaleEnd = 0.001 }
local zoomOutInTo = {
	xScaleStart = 0.001, yScaleStart = 0.001, xScaleEnd = 1.0, yScaleEnd = 1.0,
	xStart = W * 0.5, yStart = H * 0.5, xEnd = 0, yEnd = 0,
}
local zoomInOutFrom = { xEnd = -W * 0.5, yEnd = -H * 0.5, xScaleEnd = 2.0, yScaleEnd = 2.0 }
local zoomInOutTo = {
	xScaleStart = 2.0, yScaleStart = 2.0, xScaleEnd = 1.0, yScaleEnd = 1.0,
	xStart = -W * 0.5, yStart = -H * 0.5, xEnd = 0, yEnd = 0,
}
local zoomInOutRotateFrom = { xEnd = W * 0.5, yEnd = H * 0.5, xScaleEnd = 2.0, yScaleEnd = 2.0 }
local zoomInOutRotateTo = {
	xScaleStart = 2.0, yScaleStart = 2.0, xScaleEnd = 1.0, yScaleEnd = 1.0,
	xStart = W * 0.5, yStart = H * 0.5, xEnd = 0, yEnd = 0,
}
local flipFrom = { xEnd = W * 0.5, xScaleEnd = 0.001 }
local flipTo = { xScaleStart = 0.001, xScaleEnd = 1.0, xStart = W * 0.5, xEnd = 0 }

-- A move of the incoming view from (x, y) to the origin while the outgoing
-- one goes to (outX, outY), both easing out.
local function slide(outX, outY, x, y)
	return {
		from = { xStart = 0, yStart = 0, xEnd = outX, yEnd = outY, transition = easing.outQuad },
		to = { xStart = x, yStart = y, xEnd = 0, yEnd = 0, transition = easing.outQuad },
		concurrent = true,
		sceneAbove = true,
	}
end

composer.effectList = {
	fade = { from = merge(fadeOut), to = merge(fadeIn) },
	zoomOutIn = { from = merge(zoomOutInFrom), to = merge(zoomOutInTo), hideOnOut = true },
	zoomOutInFade = { from = merge(zoomOutInFrom, fadeOut), to = merge(zoomOutInTo, fadeIn), hideOnOut = true },
	zoomInOut = { from = merge(zoomInOutFrom), to = merge(zoomInOutTo), hideOnOut = true },
	zoomInOutFade = { from = merge(zoomInOutFrom, fadeOut), to = merge(zoomInOutTo, fadeIn), hideOnOut = true },
	flip = { from = merge(flipFrom), to = merge(flipTo) },
	flipFadeOutIn = { from = merge(flipFrom, fadeOut), to = merge(flipTo, fadeIn) },
	zoomOutInRotate = { from = merge(zoomOutInFrom, spinOut), to = merge(zoomOutInTo, spinIn), hideOnOut = true },
	zoomOutInFadeRotate = {
		from = merge(merge(zoomOutInFrom, spinOut), fadeOut),
		to = merge(merge(zoomOutInTo, spinIn), fadeIn),
		hideOnOut = true,
	},
	zoomInOutRotate = {
		from = merge(zoomInOutRotateFrom, spinOut), to = merge(zoomInOutRotateTo, spinIn), hideOnOut = true,
	},
	zoomInOutFadeRotate = {
		from = merge(merge(zoomInOutRotateFrom, spinOut), fadeOut),
		to = merge(merge(zoomInOutRotateTo, spinIn), fadeIn),
		hideOnOut = true,
	},
	fromRight = slide(0, 0, W, 0),
	fromLeft = slide(0, 0, -W, 0),
	fromTop = slide(0, 0, 0, -H),
	fromBottom = slide(0, 0, 0, H),
	slideLeft = slide(-W, 0, W, 0),
	slideRight = slide(W, 0, -W, 0),
	slideDown = slide(0, H, 0, -H),
	slideUp = slide(0, -H, 0, H),
	crossFade = { from = merge(fadeOut), to = merge(fadeIn), concurrent = true },
}

------------------------------------------------------------------------------
-- Views and their animations
------------------------------------------------------------------------------

-- Views that composer removed. A removed display object no longer answers
-- for its properties, so nothing may be set on it afterwards.
local removedViews = setmetatable({}, { __mode = "k" })

local function isLive(view)
	return view ~= nil and not removedViews[view] and view.parent ~= nil
end

-- What is under way: composer's animations and the steps of a reload, each
-- key -> { what runs when it ends, the order it started in, the change,
-- reload or overlay it belongs to (owner), and for an animation its tween,
-- view and end values }. Anything under way can be ended at once with its
-- events (finishRunning), so that an operation that needs a scene at rest
-- gets it, and every "will" a scene got is followed by its "did".
local running = {}
local started = 0

local function track(key, entry)
	started = started + 1
	entry.order = started
	running[key] = entry
end

local animatedKeys = { "x", "y", "alpha", "xScale", "yScale", "rotation" }

local function animate(view, params, owner)
	params.generatedBy = "composer"
	local onComplete = params.onComplete
	local tween
	params.onComplete = function()
		running[tween] = nil
		if onComplete then
			onComplete()
		end
	end
	tween = transition.to(view, params)
	if tween then
		track(tween, { tween = tween, view = view, values = params, finish = params.onComplete, owner = owner or {} })
	end
	return tween
end

-- A view removed while it animates hands its animation a stand-in table, so
-- the animation still ends on time and its completion still runs, without
-- the removed view being touched.
local function detachAnimations(view)
	for _, entry in pairs(running) do
		if entry.view == view and entry.tween then
			entry.view = nil
			entry.tween._target = {
				x = 0, y = 0, alpha = 1, xScale = 1, yScale = 1, rotation = 0,
			}
		end
	end
end

local function finishEntry(entry)
	if entry.cancel then
		entry.cancel()
	end
	local tween = entry.tween
	if tween then
		transition.cancel(tween)
		local target = tween._target
		for _, key in ipairs(animatedKeys) do
			if entry.values[key] ~= nil then
				target[key] = entry.values[key]
			end
		end
	end
	entry.finish()
end

-- How deep finishRunning runs inside itself: a scene that starts a change
-- from every "did" event it gets ends up here again from each one.
local finishDepth = 0

-- Ends what is under way and passes filter(owner, entry) (everything without
-- a filter) at once, oldest first, each at its end values and with what it
-- leads to: the events of a change, and the incoming half of a change that
-- waited for its outgoing half, which is then ended in turn. A change
-- started while another one runs (from a timer, or right at a "did" event,
-- when the outgoing half of a concurrent effect still has a frame to run)
-- thus starts from scenes at rest: animations left running would undo its
-- start values, or hide the view it shows when they complete.
local function finishRunning(filter)
	if finishDepth >= 8 then
		return
	end
	finishDepth = finishDepth + 1
	local ok, message = pcall(function()
		for _ = 1, 64 do
			local pending = {}
			for key, entry in pairs(running) do
				if filter == nil or filter(entry.owner, entry) then
					pending[#pending + 1] = { key = key, entry = entry }
				end
			end
			if #pending == 0 then
				break
			end
			table.sort(pending, function(a, b)
				return a.entry.order < b.entry.order
			end)
			for _, item in ipairs(pending) do
				if running[item.key] == item.entry then
					-- A reload stays listed until its last step starts, so
					-- that what its steps lead to can end the rest of it.
					if not item.entry.keep then
						running[item.key] = nil
					end
					finishEntry(item.entry)
				end
			end
		end
	end)
	finishDepth = finishDepth - 1
	if not ok then
		error(message, 0)
	end
end

local function finishAnimations()
	finishRunning(nil)
end

-- The changes under way whose outgoing scene has had "hide will" and not yet
-- "hide did".
local changes = {}

local function endValues(part, time, transitionFunction)
	return {
		x = part.xEnd, y = part.yEnd, alpha = part.alphaEnd,
		xScale = part.xScaleEnd, yScale = part.yScaleEnd, rotation = part.rotationEnd,
		time = time, transition = transitionFunction,
	}
end

local function setStartValues(view, part)
	view.x = part.xStart or 0
	view.y = part.yStart or 0
	view.alpha = part.alphaStart or 1.0
	view.xScale = part.xScaleStart or 1.0
	view.yScale = part.yScaleStart or 1.0
	view.rotation = part.rotationStart or 0
end

local function swallow()
	return true
end

function composer._createTouchOverlay()
	local overlay = composer._touchOverlay
	if overlay == nil or not isLive(overlay) then
		overlay = display.newRect(0, 0, W, H)
		if display.getDefault("graphicsCompatibility") ~= 1 then
			overlay.anchorX = 0
			overlay.anchorY = 0
		end
		overlay:setFillColor(0)
		overlay.isVisible = false
		overlay.touch = swallow
		overlay.tap = swallow
		overlay:addEventListener("touch", swallow)
		overlay:addEventListener("tap", swallow)
		composer._touchOverlay = overlay
	end
	overlay.isHitTestable = true
	return overlay
end

local function releaseTouchOverlay()
	local overlay = composer._touchOverlay
	if overlay ~= nil and isLive(overlay) then
		overlay.isHitTestable = false
	end
end

------------------------------------------------------------------------------
-- History
------------------------------------------------------------------------------

function composer._getSceneByIndex(sceneName)
	local history = composer.loadedSceneModules
	for i = 1, #history do
		if history[i] == sceneName then
			return i
		end
	end
	return nil
end

function composer._removeFromHistory(sceneName)
	local index = composer._getSceneByIndex(sceneName)
	if index then
		table.remove(composer.loadedSceneModules, index)
	end
end

function composer._addToSceneHistory(sceneName)
	composer._removeFromHistory(sceneName)
	local history = composer.loadedSceneModules
	history[#history + 1] = sceneName
end

function composer._sceneFileExists(fileName)
	if type(fileName) ~= "string" then
		return false
	end
	local path = system.pathForFile(fileName, system.ResourceDirectory)
	if not path then
		return false
	end
	-- A folder, device or pipe of that name is no scene file (and opening a
	-- pipe could wait for ever).
	return require("kestro_datafile").isFile(path)
end

------------------------------------------------------------------------------
-- Scenes
------------------------------------------------------------------------------

function composer.newScene(sceneName)
	local scene = Scene:new()
	if sceneName ~= nil then
		if composer.loadedScenes[sceneName] == nil then
			composer.loadedScenes[sceneName] = scene
		end
		scene:setComposerSceneName(string.gsub(sceneName, "%.", "/") .. ".zqscene")
	end
	return scene
end

local function invalidModule(sceneName)
	error("Attempting to load scene from invalid scene module (" .. tostring(sceneName)
		.. ".lua). Did you forget to return the scene object at the end of the scene module? (e.g. 'return scene')", 0)
end

-- Requires the scene module under protection, as gotoScene does.
local function requireScene(sceneName)
	local ok, result = pcall(require, sceneName)
	if not ok then
		debugPrint("Cannot transition to scene: " .. tostring(sceneName) .. ". There is either an error in the scene module, or you are attempting to go to a scene that does not exist. If you called composer.removeScene() on a scene that is NOT represented by a module, the scene must be re-created before transitioning back to it.")
		error(result, 0)
	end
	if type(result) ~= "table" then
		invalidModule(sceneName)
	end
	composer.loadedScenes[sceneName] = result
	return result
end

-- Gives a scene without a view its view, built from its scene file when it
-- has one, and sends "create". A scene whose file or "create" raises loses
-- the half-built view again, so the next visit starts afresh.
local function createView(scene, event, loadFile)
	local view = display.newGroup()
	scene.view = view
	local ok, message = pcall(function()
		if loadFile then
			local fileName = scene:getComposerSceneName()
			if fileName and composer._sceneFileExists(fileName) then
				scene:load(fileName)
			end
		end
		scene:dispatchEvent(event)
	end)
	if not ok then
		if scene.view == view then
			scene.view = nil
		end
		removedViews[view] = true
		view:removeSelf()
		error(message, 0)
	end
	return view
end

function composer.getScene(sceneName)
	if sceneName == nil then
		return composer.loadedScenes[composer._currentModule or ""]
	end
	local scene = composer.loadedScenes[sceneName]
	if scene == nil then
		debugPrint("getScene: The specified scene, " .. tostring(sceneName) .. ", does not exist.")
	end
	return scene
end

function composer.getSceneName(which)
	if which == "current" then
		return composer._currentModule
	elseif which == "previous" then
		return composer._previousScene
	elseif which == "overlay" then
		local overlay = composer._currentOverlayScene
		return overlay and overlay.name
	end
	return nil
end

function composer.setVariable(key, value)
	if key ~= nil and value ~= nil then
		composer.variables[key] = value
	end
end

function composer.getVariable(key)
	if key ~= nil then
		return composer.variables[key]
	end
end

function composer.removeScene(sceneName, shouldRecycle)
	if sceneName == composer then
		sceneName, shouldRecycle = shouldRecycle, nil
	end
	local scene = composer.loadedScenes[sceneName]
	if scene == nil then
		debugPrint(tostring(sceneName) .. "'s was not removed because it does not exist. Use composer.loadScene() or composer.gotoScene().")
		return
	end
	-- A scene that is shown or on its way finishes what it is in first, so
	-- that it gets its "did" events before "destroy": a change, reload or
	-- overlay animation of it ends at once, the overlay is hidden, and a
	-- scene on its way out gets its "hide did" now while the change goes on
	-- without it.
	finishRunning(function(owner)
		return owner.scene == sceneName
	end)
	if composer._currentOverlayScene == scene then
		composer.hideOverlay(true)
	end
	for change in pairs(changes) do
		if change.outgoingScene == scene and not change.hideSent then
			change.hideSent = true
			scene:dispatchEvent({ name = "hide", phase = "did" })
			break
		end
	end
	scene = composer.loadedScenes[sceneName]
	local view = scene and scene.view
	if view ~= nil then
		scene:dispatchEvent({ name = "destroy" })
		view = scene.view
		if view ~= nil then
			detachAnimations(view)
			if not removedViews[view] then
				removedViews[view] = true
				view:removeSelf()
			end
			scene.view = nil
			if composer._currentScene == view then
				composer._currentScene = nil
			end
		end
	elseif scene ~= nil then
		debugPrint(tostring(sceneName) .. "'s view was not purged because it's view (display group) does not exist. This means it has already been purged or the view was never created.")
	end
	if shouldRecycle ~= true then
		composer._removeFromHistory(sceneName)
		composer.loadedScenes[sceneName] = nil
		package.loaded[sceneName] = nil
	end
end

function composer.removeHidden(shouldRecycle)
	if shouldRecycle == composer then
		shouldRecycle = nil
	end
	composer.hideOverlay()
	local history = composer.loadedSceneModules
	local count = 0
	for i = #history, 1, -1 do
		local name = history[i]
		if name ~= nil and name ~= composer._currentModule then
			composer.removeScene(name, shouldRecycle)
			count = count + 1
		end
	end
	if count > 0 then
		debugPrint("A total of [" .. count .. "] scene(s) have been removed.")
	else
		debugPrint("No scenes were removed.")
	end
end

function composer.loadScene(sceneName, doNotLoadView, params)
	if sceneName == composer then
		error("You must use a dot (instead of a colon) when calling composer.loadScene()", 2)
	end
	if doNotLoadView ~= nil and type(doNotLoadView) ~= "boolean" then
		params = doNotLoadView
	end
	-- Only a view made here is hidden and put at the back: a scene that is
	-- shown, or on its way in or out, keeps its view as it is.
	local created = false
	local scene = composer.loadedScenes[sceneName]
	if scene ~= nil then
		if scene.view == nil and not doNotLoadView then
			-- A scene reloaded without its view gets it from the reload.
			finishRunning(function(owner)
				return owner.kind == "reload" and owner.scene == sceneName
			end)
			if scene.view == nil then
				createView(scene, { name = "create", params = params }, true)
				composer._addToSceneHistory(sceneName)
				created = true
			end
		end
	else
		scene = require(sceneName)
		if type(scene) ~= "table" then
			invalidModule(sceneName)
		end
		composer.loadedScenes[sceneName] = scene
		if not doNotLoadView then
			if scene.view == nil then
				createView(scene, { name = "create", params = params }, true)
			else
				scene:dispatchEvent({ name = "create", params = params })
			end
			composer._addToSceneHistory(sceneName)
			created = true
		end
	end
	if created and isLive(scene.view) then
		scene.view.isVisible = false
		composer.stage:insert(1, scene.view)
	end
	return scene
end

------------------------------------------------------------------------------
-- Scene changes
------------------------------------------------------------------------------

-- Hides the current view ahead of a change to sceneName; returns the
-- outgoing view, if it has anything to show, and the scene that was told
-- "hide will", if any.
function composer._saveSceneAndHide(currentView, sceneName)
	if currentView == nil or not isLive(currentView) then
		composer._currentModule = sceneName
		return nil
	end
	for i = currentView.numChildren, 1, -1 do
		local child = currentView[i]
		if child ~= nil and child.enterFrame ~= nil then
			Runtime:removeEventListener("enterFrame", child)
		end
	end
	local current = composer.loadedScenes[composer._currentModule or ""]
	if current ~= nil then
		current:dispatchEvent({ name = "hide", phase = "will" })
	end
	composer._currentModule = sceneName
	if currentView.numChildren > 0 then
		composer.stage:insert(currentView)
		return currentView, current
	end
	return nil, current
end

-- The incoming half of a scene change: scene's view animates in and, when it
-- is in place, the change completes.
function composer._nextTransition(sceneName, scene, outgoing, effect, time, params, change)
	change = change or { kind = "change", scene = sceneName }
	local view = scene.view
	local to = effect.to or {}
	local values = endValues(to, time or 500, to.transition)
	local function complete()
		releaseTouchOverlay()
		if isLive(outgoing) then
			outgoing.isVisible = false
		end
		changes[change] = nil
		-- The scene that was told "hide will" hears "hide did", unless it
		-- already did (it was removed on its way out).
		local hidden = change.outgoingScene
		if hidden ~= nil and not change.hideSent then
			change.hideSent = true
			hidden:dispatchEvent({ name = "hide", phase = "did" })
		end
		-- A scene removed during the change gets no more events.
		if composer.loadedScenes[sceneName] == scene then
			composer._addToSceneHistory(sceneName)
			scene:dispatchEvent({ name = "show", phase = "did", params = params })
		end
		if composer.recycleOnSceneChange then
			composer.removeHidden()
		end
	end
	local function arrive()
		if effect.hideOnOut and isLive(outgoing) then
			outgoing.isVisible = false
		end
		if isLive(view) then
			view.isVisible = true
		end
	end
	-- The completion is due from "show will" on: a change started from
	-- there ends this one first, with the view in place.
	local key = {}
	track(key, {
		owner = change,
		finish = function()
			arrive()
			if isLive(view) then
				for _, property in ipairs(animatedKeys) do
					if values[property] ~= nil then
						view[property] = values[property]
					end
				end
			end
			complete()
		end,
	})
	scene:dispatchEvent({ name = "show", phase = "will", params = params })
	if running[key] == nil then
		return
	end
	running[key] = nil
	arrive()
	if not isLive(view) then
		complete()
		return
	end
	values.onComplete = complete
	animate(view, values, change)
end

-- The reload of the current scene: each step a frame after the one before,
-- or all at once when something needs the scene at rest.
local function reloadScene(sceneName, scene, params, recreate)
	if recreate then
		composer.removeScene(sceneName, true)
	end
	scene:dispatchEvent({ name = "hide", phase = "will" })

	local steps = {
		function()
			scene:dispatchEvent({ name = "hide", phase = "did" })
		end,
		function()
			if scene.view == nil then
				local view = createView(scene, { name = "create", params = params }, true)
				composer._currentScene = view
				composer.stage:insert(view)
				-- An overlay shown meanwhile stays above the scene.
				local overlay = composer._currentOverlayScene
				if overlay ~= nil then
					if isLive(composer._modalRect) then
						composer._modalRect:toFront()
					end
					if isLive(overlay.view) then
						overlay.view:toFront()
					end
				end
			end
		end,
		function()
			scene:dispatchEvent({ name = "show", phase = "will", params = params })
		end,
		function()
			scene:dispatchEvent({ name = "show", phase = "did", params = params })
		end,
	}
	local key = {}
	local index = 1
	local handle
	local function runNext()
		local step = steps[index]
		index = index + 1
		if steps[index] == nil then
			running[key] = nil
		end
		step()
	end
	local function schedule()
		handle = timer.performWithDelay(1, function()
			handle = nil
			runNext()
			if steps[index] ~= nil and running[key] ~= nil then
				schedule()
			end
		end)
	end
	track(key, {
		keep = true,
		owner = { kind = "reload", scene = sceneName },
		cancel = function()
			if handle then
				timer.cancel(handle)
				handle = nil
			end
		end,
		finish = function()
			while steps[index] ~= nil do
				runNext()
			end
		end,
	})
	schedule()
end

function composer.gotoScene(...)
	local args = { ... }
	local first = 1
	if args[1] == composer then
		debugPrint("WARNING: You should use dot-syntax when calling composer functions. For example, composer.gotoScene() instead of composer:gotoScene().")
		first = 2
	end
	if type(args[first]) == "boolean" then
		first = first + 1
	end
	local sceneName, options, timeArgument = args[first], args[first + 1], args[first + 2]

	finishAnimations()

	-- The scene gone to is found first: a change to a scene that cannot be
	-- loaded changes nothing.
	local scene = composer.loadedScenes[sceneName]
	if scene == nil then
		scene = requireScene(sceneName)
	end
	composer.hideOverlay()
	-- The overlay hidden may have been the scene gone to: it stays loaded.
	if composer.loadedScenes[sceneName] == nil then
		composer.loadedScenes[sceneName] = scene
	end

	local effectName, time, params, recreate
	if type(options) == "table" then
		effectName = options.effect
		time = tonumber(options.time)
		params = options.params
		recreate = options.recreate
	elseif type(options) == "string" then
		effectName = options
		time = tonumber(timeArgument)
	end
	if effectName == nil then
		effectName = "crossFade"
		time = 0
	end

	local previousModule = composer._currentModule
	local previousScene = composer._previousScene
	if previousModule == nil then
		composer._currentModule = sceneName
	elseif previousModule == sceneName then
		reloadScene(sceneName, scene, params, recreate)
		return
	else
		composer._previousScene = previousModule
	end

	-- A name the effect list lacks changes the scene at once: an animation
	-- without end values would fail halfway, with the input blocked for good.
	local effect = composer.effectList[effectName]
	if type(effect) ~= "table" then
		debugPrint("The effect " .. tostring(effectName) .. " does not exist; the scene changes at once.")
		effect = { from = {}, to = {}, concurrent = true }
		time = 0
	end

	-- The view of the current scene goes, whichever view it has now.
	local currentScene = previousModule and composer.loadedScenes[previousModule]
	local outgoingView = currentScene and currentScene.view or nil
	local outgoing, hidden = composer._saveSceneAndHide(outgoingView, sceneName)
	local change = { kind = "change", scene = sceneName, outgoingName = hidden and previousModule,
		outgoingScene = hidden }
	changes[change] = true
	local overlay = composer._createTouchOverlay()

	local ok, message = pcall(function()
		if scene.view == nil then
			createView(scene, { name = "create", params = params }, true)
		end
	end)
	if not ok then
		-- The change did not happen: the old scene stays current and the
		-- input is released again.
		changes[change] = nil
		composer._currentModule = previousModule
		composer._previousScene = previousScene
		releaseTouchOverlay()
		if isLive(outgoingView) then
			outgoingView.isVisible = true
		end
		error(message, 0)
	end

	local view = scene.view
	composer._currentScene = view
	if effect.sceneAbove then
		composer.stage:insert(view)
	else
		composer.stage:insert(1, view)
	end
	overlay:toFront()
	view.isVisible = false
	if effect.to then
		setStartValues(view, effect.to)
	end

	local duration = time or 500
	local function next()
		composer._nextTransition(sceneName, scene, outgoing, effect, duration, params, change)
	end
	if outgoing ~= nil then
		local from = effect.from or {}
		local values = endValues(from, duration, from.transition)
		values.delay = 1
		if not effect.concurrent then
			values.onComplete = next
		end
		animate(outgoing, values, change)
		if effect.concurrent then
			next()
		end
	else
		next()
	end
end

------------------------------------------------------------------------------
-- Overlays
------------------------------------------------------------------------------

-- How many times an overlay was shown: tells a showing cut short by
-- another one from within its "show will".
local overlayShows = 0

function composer.showOverlay(...)
	local sceneName, options = ...
	if sceneName == composer then
		sceneName, options = select(2, ...)
	end
	options = options or {}
	-- Overlays come and go one after the other, and a scene on its way out
	-- of a change finishes going before it comes back as the overlay.
	finishRunning(function(owner)
		return owner.kind == "overlayShow" or owner.kind == "overlayHide"
			or (owner.kind == "change" and owner.outgoingName == sceneName and not owner.hideSent)
	end)

	-- Found first: an overlay that cannot be loaded changes nothing. Only a
	-- scene loaded here builds its view from its scene file.
	local scene = composer.loadedScenes[sceneName]
	local loadFile = false
	if scene == nil then
		scene = require(sceneName)
		if type(scene) ~= "table" then
			invalidModule(sceneName)
		end
		composer.loadedScenes[sceneName] = scene
		loadFile = true
	end
	composer.hideOverlay()
	-- A change that brings the scene in or takes it out (it may have been
	-- started meanwhile) ends first, and so does what is left of an
	-- animation of its view. The scene shown stays loaded whatever these
	-- removed.
	local view = scene.view
	finishRunning(function(owner, entry)
		return (owner.kind == "change" and (owner.scene == sceneName
			or (owner.outgoingName == sceneName and not owner.hideSent))) or (view ~= nil and entry.view == view)
	end)
	scene = composer.loadedScenes[sceneName] or scene
	composer.loadedScenes[sceneName] = scene
	local touchOverlay = composer._createTouchOverlay()
	local ok, message = pcall(function()
		if scene.view == nil then
			createView(scene, { name = "create", params = options.params, sceneName = sceneName }, loadFile)
		end
		-- An overlay shown from within "create" goes again.
		if composer._currentOverlayScene ~= nil then
			composer.hideOverlay()
			composer.loadedScenes[sceneName] = scene
			if scene.view == nil then
				createView(scene, { name = "create", params = options.params, sceneName = sceneName }, false)
			end
		end
	end)
	if not ok then
		releaseTouchOverlay()
		error(message, 0)
	end
	view = scene.view
	composer._currentOverlayScene = scene
	scene.name = sceneName
	overlayShows = overlayShows + 1
	local shown = overlayShows

	local parent = composer.getScene()
	local params = options.params
	if isLive(view) then
		composer.stage:insert(view)
	end
	local function complete()
		if composer.loadedScenes[sceneName] == scene then
			scene:dispatchEvent({ name = "show", phase = "did", params = params, sceneName = sceneName, parent = parent })
		end
		releaseTouchOverlay()
	end
	-- The completion is due from "show will" on: what hides the overlay
	-- from there ends its coming in first.
	local owner = { kind = "overlayShow", scene = sceneName }
	local key = {}
	track(key, { owner = owner, finish = complete })
	scene:dispatchEvent({ name = "show", phase = "will", params = params, sceneName = sceneName, parent = parent })
	-- Hidden or shown anew from its "show will": this showing is over.
	if composer._currentOverlayScene ~= scene or overlayShows ~= shown then
		running[key] = nil
		return
	end
	local due = running[key] ~= nil
	running[key] = nil

	-- The blocking rectangle and the view are in place before "show did",
	-- which may come at once and may hide the overlay again.
	if options.isModal then
		local rect = display.newRect(display.contentCenterX, display.contentCenterY,
			display.actualContentWidth * 1.25, display.actualContentHeight * 1.25)
		rect.isVisible = false
		rect.isHitTestable = true
		rect.touch = swallow
		rect.tap = swallow
		rect:addEventListener("touch", swallow)
		rect:addEventListener("tap", swallow)
		composer.stage:insert(rect)
		composer._modalRect = rect
	end
	view = scene.view
	if isLive(view) then
		composer.stage:insert(view)
	end

	local effect = options.effect and composer.effectList[options.effect]
	if type(effect) == "table" and type(effect.to) == "table" and isLive(view) then
		if due then
			touchOverlay.isHitTestable = true
			touchOverlay:toFront()
		end
		setStartValues(view, effect.to)
		view.isVisible = true
		local values = endValues(effect.to, tonumber(options.time) or 500, effect.to.transition)
		if due then
			values.onComplete = complete
		end
		animate(view, values, owner)
	else
		releaseTouchOverlay()
		if isLive(view) then
			-- In place and opaque, however a change last left the view.
			setStartValues(view, {})
			view.isVisible = true
		end
		if due then
			complete()
		end
	end
end

function composer.hideOverlay(recycleOnly, effectName, time)
	if recycleOnly == composer then
		debugPrint("WARNING: You should use dot-syntax when calling composer functions. For example, composer.hideOverlay() instead of composer:hideOverlay().")
		recycleOnly, effectName, time = effectName, time, nil
	end
	if type(recycleOnly) == "string" then
		recycleOnly, effectName, time = false, recycleOnly, effectName
	end
	if composer._currentOverlayScene == nil then
		return
	end
	-- An overlay still coming in gets its "show did" before "hide will".
	finishRunning(function(owner)
		return owner.kind == "overlayShow"
	end)
	local scene = composer._currentOverlayScene
	if scene == nil then
		return
	end
	composer._currentOverlayScene = nil
	local sceneName = scene.name
	local parent = composer.getScene()
	scene:dispatchEvent({ name = "hide", phase = "will", sceneName = sceneName, parent = parent })

	local function complete()
		local rect = composer._modalRect
		if rect ~= nil then
			composer._modalRect = nil
			if isLive(rect) then
				rect:removeSelf()
			end
		end
		if composer.loadedScenes[sceneName] == scene then
			scene:dispatchEvent({ name = "hide", phase = "did", sceneName = sceneName, parent = parent })
			local keep = recycleOnly == true or composer._getSceneByIndex(sceneName) ~= nil
			composer.removeScene(sceneName, keep)
		end
		releaseTouchOverlay()
	end

	local effect = effectName and composer.effectList[effectName]
	local view = scene.view
	if type(effect) == "table" and type(effect.from) == "table" and isLive(view) then
		setStartValues(view, effect.from)
		local values = endValues(effect.from, tonumber(time) or 500, effect.from.transition)
		values.onComplete = complete
		animate(view, values, { kind = "overlayHide", scene = sceneName })
	else
		complete()
	end
end

------------------------------------------------------------------------------
-- Low memory and deprecated forms
------------------------------------------------------------------------------

function composer.memoryWarning(self, event)
	if composer.recycleOnLowMemory then
		local history = composer.loadedSceneModules
		local oldest = history[1]
		local overlay = composer._currentOverlayScene
		-- Only a hidden scene: the overlay is shown.
		if #history > 2 and oldest ~= composer._currentModule and not (overlay and overlay.name == oldest) then
			debugPrint("Auto-purging scene: " .. oldest .. " due to low memory. If you want to disable auto-purging on low memory, set composer.recycleOnLowMemory to false.")
			composer.removeScene(oldest, true)
		end
	elseif not composer.recycleOnSceneChange then
		debugPrint("Low memory warning received (auto-purging is disabled). You should manually purge un-needed scenes at this time.")
	end
end

Runtime:addEventListener("memoryWarning", composer)

function composer.purgeScene(sceneName)
	print("WARNING: composer.purgeScene() is deprecated. This now calls through to composer.removeScene( true ) instead.")
	return composer.removeScene(sceneName, true)
end

function composer.purgeAll()
	print("WARNING: composer.purgeAll() is deprecated. This now calls through to composer.removeHidden( true ) instead.")
	return composer.removeHidden(true)
end

function composer.removeAll()
	print("WARNING: composer.removeAll() is deprecated. This now calls through to composer.removeHidden( false ) instead.")
	return composer.removeHidden(false)
end

function composer.getPrevious()
	print('WARNING: composer.getPrevious() is deprecated. This now calls through to composer.getSceneName( "previous" ) instead.')
	return composer.getSceneName("previous")
end

function composer.getCurrentSceneName()
	print('WARNING: composer.getCurrentSceneName() is deprecated. This now calls through to composer.getSceneName( "current" ) instead.')
	return composer.getSceneName("current")
end

function composer.printMemUsage()
	print("WARNING: composer.printMemUsage() has been removed.")
end

return composer
