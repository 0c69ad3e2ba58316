-- Cloud records: three scores saved, a query with a predicate finds two.
local iCloud = require "plugin.iCloud"

iCloud.recordAccountStatus({onComplete = function(event)
    print("account", event.type, event.status)
end})

local scores = {{"ann", 120}, {"bob", 80}, {"cy", 200}}
local saved = 0
for i, score in ipairs(scores) do
    local record = iCloud.recordCreate({type = "Score", recordName = "score-" .. score[1],
        table = {player = score[1], points = score[2], when = {type = "date", time = 1000 + i}}})
    record:save({onComplete = function(event)
        saved = saved + 1
        print("saved", event.type, event.isError, event.record == record, event.record:get("player").string)
        if saved < #scores then
            return
        end
        iCloud.recordQuery({type = "Score", query = "points > %@ AND player != %@", queryParams = {100, "nobody"},
            onComplete = function(query)
                print("query", query.type, query.isError, #query.recordArray)
                for _, found in ipairs(query.recordArray) do
                    print("found", found:get("player").string, found:get("points").number, found:metadata().recordName)
                end
            end})
        iCloud.recordFetch({recordName = "score-bob", onComplete = function(fetched)
            print("fetched", fetched.type, fetched.isError, fetched.record:get("points").number)
        end})
        iCloud.recordFetch({recordName = "nobody", onComplete = function(fetched)
            print("missing", fetched.type, fetched.isError, fetched.errorCode, fetched.record)
        end})
    end})
end
iCloud.recordQuery({type = "Score", onComplete = function() end})
