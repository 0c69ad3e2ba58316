-- Numbers beyond an int's range reach the system and sqlite3 libraries:
-- each is taken as the nearest int, never wrapped around.
system.setAccelerometerInterval(2 ^ 32 + 5)
system.setGyroscopeInterval(-2 ^ 40)

local sqlite3 = require("sqlite3")
local db = sqlite3.open_memory()
db:exec("CREATE TABLE t (x); INSERT INTO t VALUES (1); INSERT INTO t VALUES (2);")
local rows = 0
-- A row callback's answer other than 0 stops the statement.
print("exec huge", db:exec("SELECT x FROM t", function() rows = rows + 1 return 2 ^ 32 end), rows)
rows = 0
print("exec zero", db:exec("SELECT x FROM t", function() rows = rows + 1 return 0 end), rows)
db:close()
