-- KestroProvider: the base class of library providers. Provider modules are
-- named "KestroProvider.<library>" or "KestroProvider.<library>.<provider>".

local Prototype = require("KestroPrototype")

return Prototype:newClass("KestroProvider")
