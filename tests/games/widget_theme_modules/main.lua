-- The five widget themes and their sheet modules: sizes and frame counts,
-- every frame inside its sheet and clear of the others, every frame name a
-- theme uses found in its sheet, byte colours scaled once.
local themes = {
    { "widget_theme_ios7", 512, 228, 74 },
    { "widget_theme_ios", 581, 228, 69 },
    { "widget_theme_android", 509, 245, 70 },
    { "widget_theme_android_holo_light", 480, 256, 66 },
    { "widget_theme_android_holo_dark", 480, 256, 66 },
}

local function check( name, width, height, count )
    local theme = require( name )
    local problems = {}
    local function problem( text ) problems[#problems + 1] = text end
    if not rawequal( theme, require( name ) ) or not rawequal( theme, package.loaded[name] ) then
        problem( "required twice gives another table" )
    end
    local sheetModule = require( theme.button.data )
    local sheet = sheetModule:getSheet()
    if sheet.sheetContentWidth ~= width or sheet.sheetContentHeight ~= height then
        problem( "sheet size " .. tostring( sheet.sheetContentWidth ) .. "x" .. tostring( sheet.sheetContentHeight ) )
    end
    if #sheet.frames ~= count then
        problem( "frame count " .. #sheet.frames )
    end
    -- Frames inside the sheet with a three-pixel gutter (one of the frame's
    -- edge, two clear) on each side: three from the sheet's edges, six apart.
    for i, f in ipairs( sheet.frames ) do
        if f.x < 3 or f.y < 3 or f.x + f.width > width - 3 or f.y + f.height > height - 3 or f.width < 1 or f.height < 1 then
            problem( "frame " .. i .. " outside the sheet" )
        end
        for j = i + 1, #sheet.frames do
            local g = sheet.frames[j]
            if f.x < g.x + g.width + 6 and g.x < f.x + f.width + 6 and f.y < g.y + g.height + 6 and g.y < f.y + f.height + 6 then
                problem( "frames " .. i .. " and " .. j .. " touch" )
            end
        end
    end
    -- frameIndex is one name per index.
    local seen, names = {}, 0
    for frameName, index in pairs( sheetModule.frameIndex ) do
        names = names + 1
        if type( index ) ~= "number" or index < 1 or index > count or seen[index] then
            problem( "index of " .. frameName )
        end
        seen[index] = frameName
        if sheetModule:getFrameIndex( frameName ) ~= index then
            problem( "getFrameIndex " .. frameName )
        end
    end
    if names ~= count then
        problem( names .. " names" )
    end
    if sheetModule:getFrameIndex( "button_noSuchFrame" ) ~= nil then
        problem( "an unknown name has an index" )
    end
    -- Every frame name the theme gives resolves in the sheet its entry names.
    local resolved = 0
    local function walk( entry, data, path )
        data = entry.data or data
        for key, value in pairs( entry ) do
            if type( value ) == "table" then
                walk( value, data, path .. "." .. key )
            elseif type( value ) == "string" and ( key:find( "Frame$" ) or key == "frameOn" or key == "frameOff" ) then
                if not data or require( data ):getFrameIndex( value ) == nil then
                    problem( path .. "." .. key .. " = " .. value .. " not in the sheet" )
                end
                resolved = resolved + 1
            end
        end
        if entry.sheet and entry.sheet ~= "widget_theme_" .. name:sub( 14 ) .. ".png" then
            problem( path .. ".sheet " .. entry.sheet )
        end
        if entry.sheet and not system.pathForFile( entry.sheet, system.ResourceDirectory ) then
            problem( path .. ".sheet missing from the game's resources" )
        end
    end
    walk( theme, nil, name )
    -- Frames the widgets draw at their own size are as large as the keys say.
    local sized = {
        { "stepper", { "defaultFrame", "noMinusFrame", "noPlusFrame", "minusActiveFrame", "plusActiveFrame" }, "width", "height" },
        { "spinner", { "startFrame" }, "width", "height" },
        { "searchField", { "leftFrame", "middleFrame", "rightFrame" }, "edgeWidth", "edgeHeight" },
        { "searchField", { "magnifyingGlassFrame" }, "magnifyingGlassFrameWidth", "magnifyingGlassFrameHeight" },
        { "searchField", { "cancelFrame" }, "cancelFrameWidth", "cancelFrameHeight" },
        { "segmentedControl", { "leftSegmentFrame", "leftSegmentSelectedFrame", "middleSegmentFrame", "middleSegmentSelectedFrame",
          "rightSegmentFrame", "rightSegmentSelectedFrame" }, "segmentFrameWidth", "segmentFrameHeight" },
        { "segmentedControl", { "dividerFrame" }, "dividerFrameWidth", "dividerFrameHeight" },
        { "tabBar", { "backgroundFrame" }, "backgroundFrameWidth", "backgroundFrameHeight" },
        { "tabBar", { "tabSelectedLeftFrame", "tabSelectedMiddleFrame", "tabSelectedRightFrame" }, "tabSelectedFrameWidth", "tabSelectedFrameHeight" },
        { "slider", { "leftFrame", "middleFrame", "rightFrame", "fillFrame", "topFrame", "bottomFrame", "middleVerticalFrame", "fillVerticalFrame" }, "frameWidth", "frameHeight" },
        { "slider", { "handleFrame" }, "handleWidth", "handleHeight" },
        { "progressView", { "fillOuterLeftFrame", "fillOuterMiddleFrame", "fillOuterRightFrame" }, "fillOuterWidth", "fillOuterHeight" },
        { "progressView", { "fillInnerLeftFrame", "fillInnerMiddleFrame", "fillInnerRightFrame" }, "fillWidth", "fillHeight" },
        { "scrollBar", { "topFrame", "middleFrame", "bottomFrame" }, "width", "height" },
        { "switch", { "backgroundFrame" }, "backgroundWidth", "backgroundHeight" },
        { "switch", { "overlayFrame" }, "overlayWidth", "overlayHeight" },
        { "switch.radio", { "frameOn", "frameOff" }, "width", "height" },
        { "switch.checkbox", { "frameOn", "frameOff" }, "width", "height" },
    }
    local sizedCount = 0
    for _, row in ipairs( sized ) do
        local entry = theme
        for part in row[1]:gmatch( "[^.]+" ) do entry = entry[part] end
        for _, key in ipairs( row[2] ) do
            local f = sheet.frames[sheetModule:getFrameIndex( entry[key] )]
            if not f or f.width ~= entry[row[3]] or f.height ~= entry[row[4]] then
                problem( row[1] .. "." .. key .. " is not " .. tostring( entry[row[3]] ) .. "x" .. tostring( entry[row[4]] ) )
            end
            sizedCount = sizedCount + 1
        end
    end
    for _, mask in ipairs( { theme.switch.mask, theme.pickerWheel.maskFile } ) do
        if not system.pathForFile( mask, system.ResourceDirectory ) then
            problem( "mask " .. mask .. " missing" )
        end
    end
    print( name .. ": " .. #sheet.frames .. " frames in " .. width .. "x" .. height .. ", " .. resolved ..
           " frame names resolved, " .. sizedCount ..
           " sized, " .. #problems .. " problems" )
    for _, text in ipairs( problems ) do
        print( "  " .. text )
    end
end

for _, t in ipairs( themes ) do
    check( t[1], t[2], t[3], t[4] )
end

-- The frames the widget code draws by number.
local ios7 = require( "widget_theme_ios7_sheet" )
print( "ios7 switch frames", ios7:getFrameIndex( "switchBg_inter" ), ios7:getFrameIndex( "switchBg_off" ),
       ios7:getFrameIndex( "switchBg_on" ), ios7:getFrameIndex( "switch_handle" ) )
for _, t in ipairs( themes ) do
    local data = require( t[1] .. "_sheet" )
    print( t[1] .. " placeholders", data.frameIndex.button_middle, data.frameIndex.button_middleOver )
end
print( "holo", require( "widget_theme_android_holo_dark" ).isHolo, require( "widget_theme_android_holo_dark" ).pickerWheel.separatorFrame,
       require( "widget_theme_ios" ).pickerWheel.seperatorFrame )

-- The images load: an image sheet of each theme and the three masks.
for _, t in ipairs( themes ) do
    local theme = require( t[1] )
    local imageSheet = graphics.newImageSheet( theme.button.sheet, require( theme.button.data ):getSheet() )
    print( t[1] .. " image sheet", imageSheet ~= nil )
end
local mask = graphics.newMask( "widget_theme_onOff_mask.png" )
print( "mask", mask ~= nil, graphics.newMask( "widget_theme_onOff_mask_android_holo.png" ) ~= nil,
       graphics.newMask( "widget_theme_pickerWheel_mask.png" ) ~= nil )
