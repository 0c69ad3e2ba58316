-- With byte colours (graphics compatibility 1) a theme's colours are scaled
-- to 0..255 once, also where two states share one colour.
local function colour( c ) return table.concat( c, " " ) end
print( "byte range", display.getDefault( "isByteColorRange" ) )
local ios7 = require( "widget_theme_ios7" )
print( "label default", colour( ios7.button.labelColor.default ) )
print( "label over", colour( ios7.button.labelColor.over ) )
print( "segment over", colour( ios7.segmentedControl.labelColor.over ) )
print( "picker row", colour( ios7.tableView.colours.pickerRowColor ) )
print( "line", colour( ios7.tableView.colours.lineColor ) )
local dark = require( "widget_theme_android_holo_dark" )
print( "holo dark label", colour( dark.button.labelColor.default ), colour( dark.button.labelColor.over ) )
print( "holo dark picker", colour( dark.pickerWheel.fontColorSelected ) )
-- Required again: the same table, not scaled a second time.
print( "again", rawequal( ios7, require( "widget_theme_ios7" ) ), colour( require( "widget_theme_ios7" ).button.labelColor.default ) )
