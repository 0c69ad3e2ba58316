print("main runs")
print("content", display.contentWidth, display.contentHeight)
