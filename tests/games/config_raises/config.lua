-- Look-ups in this table that find no entry raise: the engine reads the
-- settings inside a protected call, reports the error and keeps what it read
-- with the defaults for the rest.
application = setmetatable({ showRuntimeErrors = false }, {
    __index = function(t, k) error("idx " .. k) end,
})
