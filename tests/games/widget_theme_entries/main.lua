-- The five widget themes side by side: every theme has every entry the ios7
-- theme has, every entry names its own sheet, each key count stays as it is,
-- and no two themes (nor two places in one theme) share a table.
local names = { "widget_theme_ios7", "widget_theme_ios", "widget_theme_android", "widget_theme_android_holo_light", "widget_theme_android_holo_dark" }

local owner = {}
local function countKeys( t, where, problems )
    if owner[t] then
        problems[#problems + 1] = where .. " shares a table with " .. owner[t]
        return 0
    end
    owner[t] = where
    local n = 0
    for k, v in pairs( t ) do
        n = n + 1
        if type( v ) == "table" then
            n = n + countKeys( v, where .. "." .. tostring( k ), problems )
        end
    end
    return n
end

local ios7 = require( "widget_theme_ios7" )
for _, name in ipairs( names ) do
    local theme = require( name )
    local problems = {}
    for entry in pairs( ios7 ) do
        if type( ios7[entry] ) == "table" and type( theme[entry] ) ~= "table" then
            problems[#problems + 1] = "no " .. entry
        end
    end
    for entry, t in pairs( theme ) do
        if type( t ) == "table" and t.sheet ~= nil and ( t.sheet ~= name .. ".png" or t.data ~= name .. "_sheet" ) then
            problems[#problems + 1] = entry .. " names another sheet"
        end
    end
    print( name .. ": " .. countKeys( theme, name, problems ) .. " keys, " .. #problems .. " problems" )
    for _, p in ipairs( problems ) do
        print( name .. ": " .. p )
    end
end
