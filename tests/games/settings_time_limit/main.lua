-- The game starts although its build.settings never ends.
print("started")
