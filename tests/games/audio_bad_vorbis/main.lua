-- An Ogg file whose first stream says it is Vorbis but whose codebooks do not
-- parse. Each try to load it warns and answers nil, and none keeps memory
-- (a leak would show at the exit of the sanitized build); a good Ogg file
-- still loads.
for i = 1, 3 do
	print("sound", i, audio.loadSound("bad.ogg"))
	print("stream", i, audio.loadStream("bad.ogg"))
end
print("good", audio.loadSound("music.ogg") ~= nil, audio.loadStream("music.ogg") ~= nil)
