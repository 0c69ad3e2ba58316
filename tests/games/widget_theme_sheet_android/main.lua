-- Draws the frames of one widget theme's sheet as its widgets put them
-- together: a nine-slice button (default and pressed), an on/off switch in
-- both states, a slider, checkboxes and radio buttons, a stepper, a
-- segmented control, a progress view, a spinner, a search field and a tab
-- bar with its placeholder icons. The theme comes from the launch
-- arguments ("ios7" when none).
local launch = ...
local which = launch and launch.args and launch.args[1] or "ios7"
local theme = require( "widget_theme_" .. which )
local data = require( theme.button.data )
local sheet = graphics.newImageSheet( theme.button.sheet, data:getSheet() )
local dark = which == "android_holo_dark"

local function frame( name ) return assert( data:getFrameIndex( name ), name ) end
local function size( name )
    local f = data:getSheet().frames[frame( name )]
    return f.width, f.height
end
-- A frame drawn with its top-left corner at x, y, at its size or the given one.
local function put( parent, name, x, y, w, h )
    local fw, fh = size( name )
    local image = display.newImageRect( parent, sheet, frame( name ), w or fw, h or fh )
    image.anchorX, image.anchorY = 0, 0
    image.x, image.y = x, y
    return image
end

local background = display.newRect( display.contentCenterX, display.contentCenterY, display.contentWidth, display.contentHeight )
if dark then background:setFillColor( 0.07 ) else background:setFillColor( 0.94 ) end

-- Nine-slice button: corners at their size, edges and middle stretched.
local function button( x, y, w, h, over, text )
    local e = theme.button
    local s = over and "Over" or ""
    local lw, th = size( e.topLeftFrame )
    local rw = size( e.topRightFrame )
    local _, bh = size( e.bottomLeftFrame )
    local mw, mh = w - lw - rw, h - th - bh
    local g = display.newGroup()
    put( g, e["topLeft" .. s .. "Frame"], x, y )
    put( g, e["topMiddle" .. s .. "Frame"], x + lw, y, mw, th )
    put( g, e["topRight" .. s .. "Frame"], x + lw + mw, y )
    put( g, e["middleLeft" .. s .. "Frame"], x, y + th, lw, mh )
    put( g, e["middle" .. s .. "Frame"], x + lw, y + th, mw, mh )
    put( g, e["middleRight" .. s .. "Frame"], x + lw + mw, y + th, rw, mh )
    put( g, e["bottomLeft" .. s .. "Frame"], x, y + th + mh )
    put( g, e["bottomMiddle" .. s .. "Frame"], x + lw, y + th + mh, mw, bh )
    put( g, e["bottomRight" .. s .. "Frame"], x + lw + mw, y + th + mh )
    local label = display.newText( g, text, x + w / 2, y + h / 2, e.font, e.fontSize )
    local c = over and e.labelColor.over or e.labelColor.default
    label:setFillColor( unpack( c ) )
end
button( 20, 20, 180, 50, false, "Button" )
button( 20, 80, 180, 50, true, "Pressed" )

-- On/off switch, on above and off below.
local sw = theme.switch
if which == "ios7" then
    for i, on in ipairs( { true, false } ) do
        local y = 30 + ( i - 1 ) * 50
        put( display.currentStage, on and sw.backgroundOnFrame or sw.backgroundFrame, 230, y )
        local handle = put( display.currentStage, sw.handleDefaultFrame, 0, 0, 40, 40 )
        handle.x = on and ( 230 + 51 + 4 - 20 - 20 ) or ( 230 - 4 )
        handle.y = y + 15.5 - 20
    end
else
    -- The strip slides under the theme's mask, which stays over the window.
    for i, on in ipairs( { true, false } ) do
        local y = 30 + ( i - 1 ) * 50
        local cx, cy = 225 + sw.overlayWidth / 2, y + sw.overlayHeight / 2
        local hw, hh = size( sw.handleDefaultFrame )
        local travel = math.floor( ( sw.overlayWidth - hw ) / 2 + 0.5 )
        local at = on and travel or -travel
        if theme.isHolo then at = -at end
        local strip = display.newImageRect( sheet, frame( sw.backgroundFrame ), sw.backgroundWidth, sw.backgroundHeight )
        strip.x, strip.y = cx + at, cy
        strip:setMask( graphics.newMask( sw.mask ) )
        strip.maskX = -at
        local handle = display.newImageRect( sheet, frame( on and sw.handleOverFrame or sw.handleDefaultFrame ), hw, hh )
        handle.x, handle.y = cx + at, cy
        local overlay = display.newImageRect( sheet, frame( sw.overlayFrame ), sw.overlayWidth, sw.overlayHeight )
        overlay.x, overlay.y = cx, cy
    end
end

-- Slider at 60 of 100.
local sl = theme.slider
local sw2 = sl.frameWidth
local trackY = 160
put( display.currentStage, sl.leftFrame, 20, trackY - sl.frameHeight / 2 )
put( display.currentStage, sl.middleFrame, 20 + sw2, trackY - sl.frameHeight / 2, 200 - 2 * sw2, sl.frameHeight )
put( display.currentStage, sl.rightFrame, 220 - sw2, trackY - sl.frameHeight / 2 )
local fillLength = ( 200 - 2 * sw2 ) * 0.6
put( display.currentStage, sl.fillFrame, 20 + sw2, trackY - sl.frameHeight / 2, fillLength, sl.frameHeight )
put( display.currentStage, sl.handleFrame, 20 + sw2 + fillLength - sl.handleWidth / 2, trackY - sl.handleHeight / 2 )

-- Vertical slider at 30 of 100, to the right.
local vx = 275
put( display.currentStage, sl.topFrame, vx, 140 )
put( display.currentStage, sl.middleVerticalFrame, vx, 140 + sw2, sl.frameWidth, 100 - 2 * sw2 )
put( display.currentStage, sl.bottomFrame, vx, 240 - sw2 )
put( display.currentStage, sl.fillVerticalFrame, vx, 240 - sw2 - 30, sl.frameWidth, 30 )

-- Checkboxes and radio buttons, off and on.
local cb, rb = sw.checkbox, sw.radio
put( display.currentStage, cb.frameOff, 20, 190 )
put( display.currentStage, cb.frameOn, 60, 190 )
put( display.currentStage, rb.frameOff, 110, 190 )
put( display.currentStage, rb.frameOn, 150, 190 )

-- Stepper: at rest and with plus pressed.
local st = theme.stepper
put( display.currentStage, st.defaultFrame, 20, 235 )
put( display.currentStage, st.plusActiveFrame, 140, 235 )

-- Segmented control of three 70-wide segments, the first selected.
local sc = theme.segmentedControl
local ew = sc.segmentFrameWidth
put( display.currentStage, sc.leftSegmentSelectedFrame, 20, 285 )
put( display.currentStage, sc.middleSegmentSelectedFrame, 20 + ew, 285, 70 - ew, sc.segmentFrameHeight )
put( display.currentStage, sc.middleSegmentFrame, 90, 285, 140 - ew, sc.segmentFrameHeight )
put( display.currentStage, sc.rightSegmentFrame, 230 - ew, 285 )
put( display.currentStage, sc.dividerFrame, 90, 285 )
put( display.currentStage, sc.dividerFrame, 160, 285 )

-- Progress view at 40 percent.
local pv = theme.progressView
local pw = 200
put( display.currentStage, pv.fillOuterLeftFrame, 20, 330 )
put( display.currentStage, pv.fillOuterMiddleFrame, 20 + pv.fillOuterWidth, 330, pw - 2 * pv.fillOuterWidth, pv.fillOuterHeight )
put( display.currentStage, pv.fillOuterRightFrame, 20 + pw - pv.fillOuterWidth, 330 )
local fx, fy = 20 + pv.fillXOffset, 330 + pv.fillYOffset
local span = ( pw - 2 * pv.fillOuterWidth - 2 * pv.fillXOffset ) * 0.4
put( display.currentStage, pv.fillInnerLeftFrame, fx, fy )
put( display.currentStage, pv.fillInnerMiddleFrame, fx + pv.fillWidth, fy, span, pv.fillHeight )
put( display.currentStage, pv.fillInnerRightFrame, fx + pv.fillWidth + span, fy )

-- Spinner and search field.
put( display.currentStage, theme.spinner.startFrame, 240, 320, theme.spinner.width, theme.spinner.height )
local sf = theme.searchField
put( display.currentStage, sf.leftFrame, 20, 365 )
put( display.currentStage, sf.middleFrame, 20 + sf.edgeWidth, 365, 180, sf.edgeHeight )
put( display.currentStage, sf.rightFrame, 200 + sf.edgeWidth, 365 )
put( display.currentStage, sf.magnifyingGlassFrame, 20 + sf.edgeWidth, 365 + ( sf.edgeHeight - sf.magnifyingGlassFrameHeight ) / 2 )
put( display.currentStage, sf.cancelFrame, 200 - sf.cancelFrameWidth, 365 + ( sf.edgeHeight - sf.cancelFrameHeight ) / 2 )

-- Tab bar of three tabs along the bottom, the first selected, with the
-- sheet's placeholder icons (frames 7 and 10).
local tb = theme.tabBar
local barHeight = tb.backgroundFrameHeight
local top = display.contentHeight - barHeight
put( display.currentStage, tb.backgroundFrame, 0, top, display.contentWidth, barHeight )
local tabWidth = display.contentWidth / 3
local sw3 = tb.tabSelectedFrameWidth
put( display.currentStage, tb.tabSelectedLeftFrame, 0, top, sw3, tb.tabSelectedFrameHeight )
put( display.currentStage, tb.tabSelectedMiddleFrame, sw3, top, tabWidth - 2 * sw3, tb.tabSelectedFrameHeight )
put( display.currentStage, tb.tabSelectedRightFrame, tabWidth - sw3, top, sw3, tb.tabSelectedFrameHeight )
for i = 1, 3 do
    local icon = display.newImageRect( sheet, i == 1 and 10 or 7, 15, 15 )
    icon.x, icon.y = tabWidth * i - tabWidth / 2, top + barHeight / 2 - barHeight * 0.1
end
print( "drew " .. which )
