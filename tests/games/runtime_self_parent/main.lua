-- Runtime made an instance of itself: every look-up in it loops. Each
-- dispatch to Runtime reports the loop; the process goes on (and ends with
-- status 1, the errors unhandled).
Runtime:new(Runtime)
print("main done")
