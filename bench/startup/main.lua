-- The start-up benchmark's game: says when its main chunk begins, in
-- seconds since 1970, so that the time before it can be measured.
print(string.format("main %.6f", require("socket").gettime()))
