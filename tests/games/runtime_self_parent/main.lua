-- Runtime made an instance of itself: every look-up in it loops. Each
-- dispatch to Runtime reports the loop; the process goes on.
Runtime:new(Runtime)
print("main done")
