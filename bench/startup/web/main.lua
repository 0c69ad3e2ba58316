-- The first use of a web view: one made and given a page of its own.
local web = native.newWebView(display.contentCenterX, display.contentCenterY, 200, 200)
print("web view", web ~= nil)
if web then
    web:request("page.html", system.ResourceDirectory)
end
