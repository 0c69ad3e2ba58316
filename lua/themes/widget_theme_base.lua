-- Compiled in front of each widget theme module: the entries every theme
-- starts from (the ios7 look) and newWidgetTheme, which a theme module calls
-- with its own differences. Not a module of its own.

-- In a theme's differences: the theme has no such key.
local NONE = {}

-- Puts the differences into the entries: a string-keyed table goes into the
-- entry's table of that key, anything else (a colour array too) replaces.
local function applyDifferences( entry, differences )
    for k, v in pairs( differences ) do
        if v == NONE then
            entry[k] = nil
        elseif type( v ) == "table" and #v == 0 and type( entry[k] ) == "table" then
            applyDifferences( entry[k], v )
        else
            entry[k] = v
        end
    end
end

-- The theme module modname with the frames of widget_theme_<name>.png (named
-- through widget_theme_<name>_sheet). isHolo marks the Holo themes; differences
-- holds, per entry, what the theme has other than the ios7 entries below.
local function newWidgetTheme( modname, name, isHolo, differences )
    local theme = {}
    package.loaded[modname] = theme

    local sheetFile = "widget_theme_" .. name .. ".png"
    local sheetData = "widget_theme_" .. name .. "_sheet"

    if isHolo then
        theme.isHolo = true
    end

    theme.button =
    {
        sheet = sheetFile,
        data = sheetData,
        topLeftFrame = "button_topLeft",
        topLeftOverFrame = "button_topLeftOver",
        topMiddleFrame = "button_topMiddle",
        topMiddleOverFrame = "button_topMiddleOver",
        topRightFrame = "button_topRight",
        topRightOverFrame = "button_topRightOver",
        middleLeftFrame = "button_middleLeft",
        middleLeftOverFrame = "button_middleLeftOver",
        middleFrame = "button_middle",
        middleOverFrame = "button_middleOver",
        middleRightFrame = "button_middleRight",
        middleRightOverFrame = "button_middleRightOver",
        bottomLeftFrame = "button_bottomLeft",
        bottomLeftOverFrame = "button_bottomLeftOver",
        bottomMiddleFrame = "button_bottomMiddle",
        bottomMiddleOverFrame = "button_bottomMiddleOver",
        bottomRightFrame = "button_bottomRight",
        bottomRightOverFrame = "button_bottomRightOver",
        width = 180,
        height = 50,
        font = native.systemFont,
        fontSize = 17,
        labelColor =
        {
            default = { 0.08, 0.49, 0.98, 1 },
            over = { 0.08, 0.49, 0.98, 1 },
        },
        emboss = false,
        alphaFade = false,
    }

    theme.slider =
    {
        sheet = sheetFile,
        data = sheetData,
        leftFrame = "slider_leftFrame",
        rightFrame = "slider_rightFrame",
        middleFrame = "silder_middleFrame",
        fillFrame = "slider_fill",
        topFrame = "slider_topFrameVertical",
        bottomFrame = "slider_bottomFrameVertical",
        middleVerticalFrame = "silder_middleFrameVertical",
        fillVerticalFrame = "slider_fillVertical",
        frameWidth = 2,
        frameHeight = 2,
        handleFrame = "slider_handle",
        handleWidth = 45,
        handleHeight = 45,
    }

    theme.pickerWheel =
    {
        sheet = sheetFile,
        data = sheetData,
        backgroundFrame = "picker_bg",
        backgroundFrameWidth = 1,
        backgroundFrameHeight = 222,
        overlayFrame = "picker_overlay",
        overlayFrameWidth = 320,
        overlayFrameHeight = 222,
        seperatorFrame = "picker_separator",
        seperatorFrameWidth = 8,
        seperatorFrameHeight = 1,
        maskFile = "widget_theme_pickerWheel_mask.png",
        topFadeFrame = "picker_topFade",
        bottomFadeFrame = "picker_bottomFade",
        middleSpanTopFrame = "picker_middleSpanTop",
        middleSpanBottomFrame = "picker_middleSpanBottom",
        middleSpanOffset = 3,
    }

    theme.scrollBar =
    {
        sheet = sheetFile,
        data = sheetData,
        topFrame = "scrollBar_top",
        middleFrame = "scrollBar_middle",
        bottomFrame = "scrollBar_bottom",
        width = 2,
        height = 2,
    }

    theme.tabBar =
    {
        sheet = sheetFile,
        data = sheetData,
        backgroundFrame = "tabBar_background",
        backgroundFrameWidth = 5,
        backgroundFrameHeight = 49,
        tabSelectedLeftFrame = "tabBar_tabSelectedLeft",
        tabSelectedRightFrame = "tabBar_tabSelectedRight",
        tabSelectedMiddleFrame = "tabBar_tabSelectedMiddle",
        tabSelectedFrameWidth = 5,
        tabSelectedFrameHeight = 49,
    }

    theme.spinner =
    {
        sheet = sheetFile,
        data = sheetData,
        startFrame = "spinner_spinner",
        width = 30,
        height = 30,
        incrementEvery = 50,
        deltaAngle = 30,
    }

    theme.switch =
    {
        sheet = sheetFile,
        data = sheetData,
        backgroundFrame = "switchBg_off",
        backgroundInterFrame = "switchBg_inter",
        backgroundOnFrame = "switchBg_on",
        backgroundWidth = 51,
        backgroundHeight = 31,
        -- The ios7 on/off switch draws its own background frames; the
        -- overlay names the plain track for switches made with this entry.
        overlayFrame = "switchBg_off",
        overlayWidth = 51,
        overlayHeight = 31,
        handleDefaultFrame = "switch_handle",
        handleOverFrame = "switch_handleOver",
        radio =
        {
            sheet = sheetFile,
            data = sheetData,
            width = 33,
            height = 33,
            frameOff = "switch_radioButtonDefault",
            frameOn = "switch_radioButtonSelected",
        },
        checkbox =
        {
            sheet = sheetFile,
            data = sheetData,
            width = 33,
            height = 33,
            frameOff = "switch_checkboxDefault",
            frameOn = "switch_checkboxSelected",
        },
    }

    theme.stepper =
    {
        sheet = sheetFile,
        data = sheetData,
        defaultFrame = "stepper_nonActive",
        noMinusFrame = "stepper_noMinus",
        noPlusFrame = "stepper_noPlus",
        minusActiveFrame = "stepper_minusActive",
        plusActiveFrame = "stepper_plusActive",
        width = 102,
        height = 38,
    }

    theme.progressView =
    {
        sheet = sheetFile,
        data = sheetData,
        fillXOffset = 0,
        fillYOffset = 0,
        fillOuterWidth = 4,
        fillOuterHeight = 4,
        fillWidth = 4,
        fillHeight = 4,
        fillOuterLeftFrame = "progressView_leftFillBorder",
        fillOuterMiddleFrame = "progressView_middleFillBorder",
        fillOuterRightFrame = "progressView_rightFillBorder",
        fillInnerLeftFrame = "progressView_leftFill",
        fillInnerMiddleFrame = "progressView_middleFill",
        fillInnerRightFrame = "progressView_rightFill",
    }

    theme.segmentedControl =
    {
        sheet = sheetFile,
        data = sheetData,
        segmentFrameWidth = 4,
        segmentFrameHeight = 29,
        dividerFrameWidth = 1,
        dividerFrameHeight = 29,
        leftSegmentFrame = "segmentedControl_left",
        leftSegmentSelectedFrame = "segmentedControl_leftOn",
        middleSegmentFrame = "segmentedControl_middle",
        middleSegmentSelectedFrame = "segmentedControl_middleOn",
        rightSegmentFrame = "segmentedControl_right",
        rightSegmentSelectedFrame = "segmentedControl_rightOn",
        dividerFrame = "segmentedControl_divider",
        labelColor =
        {
            default = { 0.08, 0.49, 0.98, 1 },
            over = { 1, 1, 1, 1 },
        },
        emboss = false,
    }

    theme.searchField =
    {
        sheet = sheetFile,
        data = sheetData,
        leftFrame = "searchField_leftEdge",
        rightFrame = "searchField_rightEdge",
        middleFrame = "searchField_middle",
        magnifyingGlassFrame = "searchField_magnifyingGlass",
        cancelFrame = "searchField_remove",
        edgeWidth = 5,
        edgeHeight = 29,
        magnifyingGlassFrameWidth = 15,
        magnifyingGlassFrameHeight = 15,
        cancelFrameWidth = 15,
        cancelFrameHeight = 15,
        textFieldWidth = 150,
        textFieldHeight = 20,
    }

    theme.tableView =
    {
        separatorLeftPadding = 16,
        separatorRightPadding = 2,
        colours =
        {
            rowColor = { default = { 1, 1, 1, 1 }, over = { 0.85, 0.85, 0.85, 1 } },
            catColor = { default = { 0.96, 0.96, 0.96, 1 }, over = { 0.96, 0.96, 0.96, 1 } },
            lineColor = { 0.78, 0.78, 0.8, 1 },
            rowColorDefault = { 1, 1, 1, 1 },
            rowColorOver = { 0.11, 0.56, 1, 1 },
            whiteColor = { 1, 1, 1, 1 },
            pickerRowColor = { 0.6 },
        },
    }

    applyDifferences( theme, differences )

    -- With byte colours every colour array is scaled to 0..255. Each array is
    -- scaled once, even where two keys share one table.
    if display.getDefault( "isByteColorRange" ) then
        local scaled = {}
        local function isColour( t )
            if #t < 1 or #t > 4 then
                return false
            end
            for k, v in pairs( t ) do
                if type( k ) ~= "number" or type( v ) ~= "number" then
                    return false
                end
            end
            return true
        end
        local function scale( t )
            if scaled[t] then
                return
            end
            scaled[t] = true
            if isColour( t ) then
                for i = 1, #t do
                    t[i] = t[i] * 255
                end
                return
            end
            for _, v in pairs( t ) do
                if type( v ) == "table" then
                    scale( v )
                end
            end
        end
        scale( theme )
    end

    return theme
end
