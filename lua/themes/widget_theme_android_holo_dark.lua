-- The android_holo_dark widget theme: the dark Holo look. Every widget kind's frames in
-- widget_theme_android_holo_dark.png (named through widget_theme_android_holo_dark_sheet), its sizes, fonts
-- and colours.
local modname = ...
local theme = {}
package.loaded[modname] = theme

local sheetFile = "widget_theme_android_holo_dark.png"
local sheetData = "widget_theme_android_holo_dark_sheet"

theme.isHolo = true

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
    fontSize = 14,
    labelColor =
    {
        default = { 0.745, 0.745, 0.745, 1 },
        over = { 1, 1, 1, 1 },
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
    frameWidth = 4,
    frameHeight = 4,
    handleFrame = "slider_handle",
    handleWidth = 32,
    handleHeight = 32,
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
    separatorFrame = "picker_separator",
    separatorFrameWidth = 8,
    separatorFrameHeight = 1,
    font = native.systemFont,
    fontSize = 18,
    columnColor = { 0.1, 0.1, 0.1, 1 },
    fontColor = { 0.5, 0.5, 0.5, 1 },
    fontColorSelected = { 0.2, 0.71, 0.9, 1 },
}

theme.scrollBar =
{
    sheet = sheetFile,
    data = sheetData,
    topFrame = "scrollBar",
    middleFrame = "scrollBar",
    bottomFrame = "scrollBar",
    width = 4,
    height = 4,
}

theme.tabBar =
{
    sheet = sheetFile,
    data = sheetData,
    backgroundFrame = "tabBar_background",
    backgroundFrameWidth = 5,
    backgroundFrameHeight = 40,
    tabSelectedLeftFrame = "tabBar_tabSelectedEdge",
    tabSelectedRightFrame = "tabBar_tabSelectedEdge",
    tabSelectedMiddleFrame = "tabBar_tabSelectedMiddle",
    tabSelectedFrameWidth = 5,
    tabSelectedFrameHeight = 40,
    defaultLabelFont = native.systemFont,
    defaultLabelSize = 12,
    defaultLabelColor =
    {
        default = { 0.75, 0.75, 0.75, 1 },
        over = { 0.2, 0.71, 0.9, 1 },
    },
}

theme.spinner =
{
    sheet = sheetFile,
    data = sheetData,
    startFrame = "spinner_spinner",
    width = 32,
    height = 32,
    incrementEvery = 50,
    deltaAngle = 30,
}

theme.switch =
{
    sheet = sheetFile,
    data = sheetData,
    backgroundFrame = "switch_background",
    backgroundWidth = 139,
    backgroundHeight = 24,
    overlayFrame = "switch_overlay",
    overlayWidth = 92,
    overlayHeight = 24,
    mask = "widget_theme_onOff_mask_android_holo.png",
    offDirection = "left",
    isHolo = true,
    handleDefaultFrame = "switch_handle",
    handleOverFrame = "switch_handleOver",
    radio =
    {
        sheet = sheetFile,
        data = sheetData,
        width = 32,
        height = 32,
        frameOff = "switch_radioButtonDefault",
        frameOn = "switch_radioButtonSelected",
    },
    checkbox =
    {
        sheet = sheetFile,
        data = sheetData,
        width = 32,
        height = 32,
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
    width = 88,
    height = 26,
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
