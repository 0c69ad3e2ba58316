-- The first use of a sound that libsndfile cannot read (AAC in MP4).
print("sound", audio.loadSound("tone.m4a") ~= nil)
