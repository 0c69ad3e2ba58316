-- Limits of the interpreter met by scripts: each gives a Lua error or a
-- plain result, never undefined behaviour.
print("rep 2^31:", pcall(string.rep, "x", 2^31))
print("rep huge:", pcall(string.rep, "ab", 1e300))
print("rep small:", string.rep("ab", 3), string.rep("x", -1) == "", string.rep("", 2^40) == "")

local t = {}
t[-2^31] = "low"
t[2^31 - 1] = "high"
print("index -2^31:", t[-2^31], t[-2147483648], t[2147483647])

print("unpack whole int range:", pcall(unpack, {}, -2147483648, 2147483647))
print("unpack top of range:", select("#", unpack({}, 2147483646, 2147483647)))
print("unpack:", unpack({ 1, 2, 3 }, 2))

-- Scripts run no shell commands.
print("popen:", pcall(io.popen, "echo popen ran"))
print("execute:", pcall(os.execute, "echo execute ran"))
