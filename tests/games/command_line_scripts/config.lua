# the content's size for a small screen
application = { content = { width = 240, height = 360, scale = "letterBox" } }
print("config read", application.content.width)
