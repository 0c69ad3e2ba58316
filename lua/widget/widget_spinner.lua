-- widget_spinner: an activity indicator, either a sprite animation or a
-- single image turned step by step by a timer.

local widget = require("widget")

local M = {}

local widgetName = "widget.newSpinner"

function M.new(options, themeOptions)
	local custom = options or {}
	local theme = themeOptions or {}
	widget._checkRequirements(custom, themeOptions, widgetName)

	local opt = {}
	widget._readPosition(opt, custom)
	opt.width = custom.width or theme.width
	opt.height = custom.height or theme.height
	if not opt.width then
		error("ERROR: widget.newSpinner: width expected, got nil", 3)
	end
	if not opt.height then
		error("ERROR: widget.newSpinner: height expected, got nil", 3)
	end
	opt.id = custom.id or "widget_spinner"
	opt.baseDir = custom.baseDir or system.ResourceDirectory
	opt.time = custom.time or theme.time or 1000
	opt.deltaAngle = custom.deltaAngle or theme.deltaAngle or 1
	opt.incrementEvery = custom.incrementEvery or theme.incrementEvery or 1
	opt.count = custom.count or theme.count or 0
	opt.startFrame = custom.startFrame
	if not opt.startFrame and theme.startFrame then
		opt.startFrame = widget._getFrameIndex(theme, theme.startFrame)
	end
	local sheet = widget._sheetFor(custom, theme)

	local spinner = widget._new({ left = opt.left, top = opt.top, id = opt.id, baseDir = opt.baseDir, widgetType = "spinner" })
	local view
	if opt.count > 1 then
		view = display.newSprite(spinner, sheet, { name = "default", start = opt.startFrame, count = opt.count, time = opt.time })
		view.width, view.height = opt.width, opt.height
	else
		view = display.newImageRect(spinner, sheet, opt.startFrame, opt.width, opt.height)
		view._deltaAngle = opt.deltaAngle
		view._increments = opt.incrementEvery
	end
	spinner._view = view
	spinner._imageSheet = sheet

	function spinner:start()
		local view = self._view
		if view.play then
			view:play()
			return
		end
		if not self._timer then
			self._timer = timer.performWithDelay(view._increments, function()
				if view.rotation then
					view.rotation = view.rotation + view._deltaAngle
				end
			end, 0)
		elseif self._paused then
			timer.resume(self._timer)
		end
		self._paused = false
	end

	function spinner:stop()
		local view = self._view
		if view.pause then
			view:pause()
			return
		end
		if self._timer and not self._paused then
			timer.pause(self._timer)
			self._paused = true
		end
	end

	function spinner:_finalize()
		if self._timer then
			timer.cancel(self._timer)
			self._timer = nil
		end
	end

	spinner.x, spinner.y = widget._calculatePosition(spinner, opt)
	return spinner
end

return M
