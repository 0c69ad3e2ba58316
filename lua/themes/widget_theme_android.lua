-- The android widget theme: the older Android look. Every widget kind's frames in
-- widget_theme_android.png (named through widget_theme_android_sheet), its sizes, fonts
-- and colours: what differs from the ios7 entries.
return newWidgetTheme( ..., "android", false,
{
    button =
    {
        font = native.systemFontBold,
        fontSize = 20,
        labelColor =
        {
            default = { 0, 0, 0, 1 },
            over = { 0, 0, 0, 1 },
        },
        emboss = true,
    },
    slider = { frameWidth = 10, frameHeight = 10, handleWidth = 32, handleHeight = 32 },
    pickerWheel =
    {
        topFadeFrame = NONE,
        bottomFadeFrame = NONE,
        middleSpanTopFrame = NONE,
        middleSpanBottomFrame = NONE,
        middleSpanOffset = NONE,
    },
    scrollBar = { width = 5, height = 5 },
    tabBar =
    {
        backgroundFrameWidth = 100,
        backgroundFrameHeight = 52,
        tabSelectedFrameWidth = 20,
        tabSelectedFrameHeight = 52,
    },
    spinner = { width = 40, height = 40 },
    switch =
    {
        backgroundFrame = "switch_background",
        backgroundInterFrame = NONE,
        backgroundOnFrame = NONE,
        backgroundWidth = 165,
        overlayFrame = "switch_overlay",
        overlayWidth = 83,
        mask = "widget_theme_onOff_mask.png",
    },
    progressView =
    {
        fillXOffset = 4,
        fillYOffset = 4,
        fillOuterWidth = 12,
        fillOuterHeight = 18,
        fillWidth = 12,
        fillHeight = 10,
    },
    segmentedControl = { segmentFrameWidth = 11, labelColor = NONE, emboss = true },
} )
