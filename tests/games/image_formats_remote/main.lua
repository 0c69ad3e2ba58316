-- A GIF loaded from a server: the network answers in real time while a
-- headless run's frames do not wait for it, so the game runs until the image
-- has arrived, reads a pixel of it back and ends itself.
local server = os.getenv("KESTRO_TEST_SERVER")
display.loadRemoteImage(server .. "/sprite.gif", "GET", function(event)
	local image = event.target
	print("remote: " .. tostring(event.isError) .. " " .. (image and (image.width .. "x" .. image.height) or "nil"))
	timer.performWithDelay(50, function()
		display.colorSample(20, 140, function(sample)
			print(string.format("sampled %d %d %d", sample.r * 255 + 0.5, sample.g * 255 + 0.5, sample.b * 255 + 0.5))
			os.exit(0)
		end)
	end)
end, "remote.gif", system.TemporaryDirectory, 20, 140)
