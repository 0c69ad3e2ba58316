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
                -- A document larger than any read takes is refused, and the
                -- one saved before stays.
                local huge = string.rep("x", 64 * 1024 * 1024 + 1)
                iCloud.docWrite({filename = "save.txt", contents = huge, onComplete = function(refused)
                    print("too large", refused.isError, refused.errorCode)
                    iCloud.docRead({filename = "save.txt", onComplete = report})
                end})
            end})
        end})
    end})
end})
iCloud.docRead("save.txt")
