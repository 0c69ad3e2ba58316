-- Documents in the cloud container: write, list, read, and a name that would
-- leave the container.
local iCloud = require "plugin.iCloud"

local function report(event)
    print(event.type, event.isError, event.contents or (event.files and table.concat(event.files, ",")) or "-")
end

iCloud.docInit({onComplete = function(event)
    report(event)
    iCloud.docWrite({filename = "save.txt", contents = "level 3", onComplete = function(written)
        report(written)
        iCloud.docList({onComplete = function(listed)
            report(listed)
            iCloud.docRead({filename = "save.txt", onComplete = function(read)
                report(read)
                iCloud.docWrite({filename = "../outside.txt", contents = "no", onComplete = report})
            end})
        end})
    end})
end})
iCloud.docRead("save.txt")
