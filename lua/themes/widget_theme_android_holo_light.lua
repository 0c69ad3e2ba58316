-- The android_holo_light widget theme: the light Holo look. Every widget kind's frames in
-- widget_theme_android_holo_light.png (named through widget_theme_android_holo_light_sheet), its sizes, fonts
-- and colours: what differs from the ios7 entries.
return newWidgetTheme( ..., "android_holo_light", true,
{
    button =
    {
        fontSize = 14,
        labelColor =
        {
            default = { 0, 0, 0, 1 },
            over = { 0, 0, 0, 1 },
        },
    },
    slider = { frameWidth = 4, frameHeight = 4, handleWidth = 32, handleHeight = 32 },
    pickerWheel =
    {
        seperatorFrame = NONE,
        seperatorFrameWidth = NONE,
        seperatorFrameHeight = NONE,
        maskFile = NONE,
        topFadeFrame = NONE,
        bottomFadeFrame = NONE,
        middleSpanTopFrame = NONE,
        middleSpanBottomFrame = NONE,
        middleSpanOffset = NONE,
        separatorFrame = "picker_separator",
        separatorFrameWidth = 8,
        separatorFrameHeight = 1,
        font = native.systemFont,
        fontSize = 18,
        columnColor = { 0.98, 0.98, 0.98, 1 },
        fontColor = { 0.6, 0.6, 0.6, 1 },
        fontColorSelected = { 0.2, 0.71, 0.9, 1 },
    },
    scrollBar = { topFrame = "scrollBar", middleFrame = "scrollBar", bottomFrame = "scrollBar", width = 4, height = 4 },
    tabBar =
    {
        backgroundFrameHeight = 40,
        tabSelectedLeftFrame = "tabBar_tabSelectedEdge",
        tabSelectedRightFrame = "tabBar_tabSelectedEdge",
        tabSelectedFrameHeight = 40,
        defaultLabelFont = native.systemFont,
        defaultLabelSize = 12,
        defaultLabelColor =
        {
            default = { 0.45, 0.45, 0.45, 1 },
            over = { 0.2, 0.71, 0.9, 1 },
        },
    },
    spinner = { width = 32, height = 32 },
    switch =
    {
        backgroundFrame = "switch_background",
        backgroundInterFrame = NONE,
        backgroundOnFrame = NONE,
        backgroundWidth = 139,
        backgroundHeight = 24,
        overlayFrame = "switch_overlay",
        overlayWidth = 92,
        overlayHeight = 24,
        mask = "widget_theme_onOff_mask_android_holo.png",
        offDirection = "left",
        isHolo = true,
        radio = { width = 32, height = 32 },
        checkbox = { width = 32, height = 32 },
    },
    stepper = { width = 88, height = 26 },
    segmentedControl = { labelColor = NONE },
} )
