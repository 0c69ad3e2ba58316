-- Round trips between two full-screen scenes with every effect of the list:
-- out and back, out and straight back from the "did" event, out and back
-- while the change out still runs, plus a change without an effect. After
-- each return the screen is read back cell by cell and must show the
-- returning scene whole, in place and opaque. On the way an overlay comes
-- and goes, and scenes are removed, recycled and recycled on every change.
local composer = require("composer")
local grid = require("grid_scene")

display.setDefault("background", 0, 0, 0)

-- The time of every effect, and how long after a "did" event the next step
-- starts (the outgoing view of a concurrent effect ends a frame after the
-- incoming one).
local kEffectTime = 100
local kSettle = 100

local driver
local awaited
local hooks = {}

-- Scene events: a hook for one runs at once, within the event; the awaited
-- one resumes the driver once things settle.
local printEvents = false

function observe(text)
    if printEvents then
        print("event " .. text)
    end
    local hook = hooks[text]
    if hook then
        hooks[text] = nil
        hook()
    end
    if text == awaited then
        awaited = nil
        timer.performWithDelay(kSettle, function()
            local ok, message = coroutine.resume(driver)
            if not ok then
                print("driver failed: " .. tostring(message))
            end
        end)
    end
end

-- Runs action and waits for the scene event text.
local function step(text, action)
    awaited = text
    action()
    coroutine.yield()
end

local function near(sample, r, g, b)
    return math.abs(sample.r * 255 - r) <= 8 and math.abs(sample.g * 255 - g) <= 8
        and math.abs(sample.b * 255 - b) <= 8
end

-- Reads the screen back near a corner of every cell (of the corner cells
-- only when not whole), the top-left and bottom-right corners taking turns
-- so that a view moved by more than 3 points either way shows a neighbour's
-- colour somewhere, and checks the bounds of the view's first and last cell;
-- prints label with "right" or what differs. A point inside panel must show
-- white instead.
local function check(label, sceneName, blue, whole, panel)
    local wrong = {}
    for row = 0, grid.rows - 1 do
        for column = 0, grid.columns - 1 do
            local corner = (row == 0 or row == grid.rows - 1) and (column == 0 or column == grid.columns - 1)
            if whole or corner then
                local r, g, b = grid.colour(blue, column, row)
                local inset = (row + column) % 2 == 0 and 3 or grid.side - 3
                local x, y = column * grid.side + inset, row * grid.side + inset
                if panel and x > panel.xMin and x < panel.xMax and y > panel.yMin and y < panel.yMax then
                    r, g, b = 255, 255, 255
                end
                display.colorSample(x, y, function(sample)
                    if not near(sample, r, g, b) then
                        wrong[#wrong + 1] = string.format("pixel %d,%d is %d,%d,%d", x, y,
                            math.floor(sample.r * 255 + 0.5), math.floor(sample.g * 255 + 0.5),
                            math.floor(sample.b * 255 + 0.5))
                    end
                end)
            end
        end
    end
    local view = composer.getScene(sceneName).view
    local first, last = view[1].contentBounds, view[view.numChildren].contentBounds
    if first.xMin ~= 0 or first.yMin ~= 0 or last.xMax ~= 320 or last.yMax ~= 480 then
        wrong[#wrong + 1] = string.format("bounds %g,%g .. %g,%g", first.xMin, first.yMin, last.xMax, last.yMax)
    end
    print(label .. " " .. sceneName .. " " .. (#wrong == 0 and "right" or table.concat(wrong, "; ", 1, math.min(#wrong, 3))))
end

local effects = {}
for name in pairs(composer.effectList) do
    effects[#effects + 1] = name
end
table.sort(effects)
print("effects " .. #effects)

local function goTo(sceneName, effect)
    step(sceneName .. " show did", function()
        composer.gotoScene(sceneName, { effect = effect, time = kEffectTime })
    end)
end

-- A round trip; between runs while b is current.
local function roundTrip(effect, between)
    goTo("b", effect)
    check(effect, "b", 0, false)
    if between then
        between()
    end
    goTo("a", effect)
    check(effect, "a", 255, true)
end

local kPanel = { xMin = 80, yMin = 160, xMax = 240, yMax = 320 }

-- What happens on the way, after the round trip of that many effects.
local extras = {
    [3] = function()
        step("menu show did", function()
            composer.showOverlay("menu", { effect = "fromTop", time = kEffectTime, isModal = true })
        end)
        check("overlay shown", "a", 255, true, kPanel)
        step("menu hide did", function()
            composer.hideOverlay("slideUp", kEffectTime)
        end)
        check("overlay hidden", "a", 255, true)
    end,
    [6] = function()
        print("remove b")
        composer.removeScene("b")
    end,
    [9] = function()
        print("recycle b")
        composer.removeScene("b", true)
    end,
    [13] = function()
        -- An overlay without an effect that the next change drops.
        step("menu show did", function()
            composer.showOverlay("menu")
        end)
        check("overlay shown", "a", 255, true, kPanel)
        print("overlay left up")
    end,
    [15] = function()
        print("recycle on every change")
        composer.recycleOnSceneChange = true
    end,
    [18] = function()
        composer.recycleOnSceneChange = false
        print("loaded " .. tostring(composer.getScene("b") ~= nil))
        composer.loadScene("b")
    end,
}

-- After the round trip of effect 11, scene a is recycled while b shows.
local function recycleA()
    print("recycle a")
    composer.removeScene("a", true)
end

driver = coroutine.create(function()
    goTo("a", nil)
    check("start", "a", 255, true)
    -- Left with a slide, back with a fade: the view was moved while hidden
    -- and stays still as it fades in.
    goTo("b", "slideLeft")
    goTo("a", "fade")
    check("slideLeft and fade", "a", 255, true)
    for i, effect in ipairs(effects) do
        roundTrip(effect, i == 11 and recycleA or nil)
        if extras[i] then
            extras[i]()
        end
    end
    -- Straight back from the "did" of each change, as a scene that only
    -- restarts another one does: the view returned to must not be left
    -- where the end of its outgoing animation puts it.
    for _, effect in ipairs(effects) do
        hooks["b show did"] = function()
            composer.gotoScene("a")
        end
        step("a show did", function()
            composer.gotoScene("b", { effect = effect, time = kEffectTime })
        end)
        check(effect .. " straight back", "a", 255, true)
    end
    -- Back while the change out still runs, with the next effect of the
    -- list: the change out ends at once and the way back starts from rest.
    for i, effect in ipairs(effects) do
        local back = effects[i % #effects + 1]
        -- The events of one such pair: each "will" still gets its "did".
        printEvents = effect == "fade"
        step("a show did", function()
            composer.gotoScene("b", { effect = effect, time = kEffectTime })
            timer.performWithDelay(kEffectTime / 2, function()
                composer.gotoScene("a", { effect = back, time = kEffectTime })
            end)
        end)
        printEvents = false
        check(effect .. " cut short by " .. back, "a", 255, true)
    end
    -- Without an effect, and with a name the list does not have.
    step("b show did", function()
        composer.gotoScene("b")
    end)
    check("no effect", "b", 0, false)
    step("a show did", function()
        composer.gotoScene("a", { effect = "none" })
    end)
    check("no effect", "a", 255, true)
    print("done")
end)
coroutine.resume(driver)
