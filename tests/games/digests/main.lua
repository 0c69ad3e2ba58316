-- Digests and HMACs of every algorithm, printed as hexadecimal and checked
-- by the test against published known answers.
local crypto = require("crypto")

local algorithms = { "md4", "md5", "sha1", "sha224", "sha256", "sha384", "sha512" }

local function hex(bytes)
	return (bytes:gsub(".", function(c) return string.format("%02x", c:byte()) end))
end

for _, name in ipairs(algorithms) do
	print(name .. "('') = " .. crypto.digest(crypto[name], ""))
	print(name .. "('abc') = " .. crypto.digest(crypto[name], "abc"))
end
print("md4('message digest') = " .. crypto.digest(crypto.md4, "message digest"))

-- HMACs with the key "Jefe" over "what do ya want for nothing?".
for _, name in ipairs(algorithms) do
	print("hmac-" .. name .. " = " .. crypto.hmac(crypto[name], "what do ya want for nothing?", "Jefe"))
end
print("hmac-md4 of nothing = " .. crypto.hmac(crypto.md4, "", ""))
print("hmac-sha256 of nothing = " .. crypto.hmac(crypto.sha256, "", ""))

-- Raw output: the digest's bytes, as many as the algorithm gives.
for _, name in ipairs(algorithms) do
	local raw = crypto.digest(crypto[name], "abc", true)
	print(name .. " raw bytes: " .. #raw .. (hex(raw) == crypto.digest(crypto[name], "abc") and " same as hex" or " DIFFER"))
end
local rawHmac = crypto.hmac(crypto.sha1, "what do ya want for nothing?", "Jefe", true)
print("hmac-sha1 raw bytes: " .. #rawHmac .. " " .. hex(rawHmac))
print("sha1 of '' raw bytes: " .. #crypto.digest(crypto.sha1, "", true))

-- Binary data with zero bytes is digested whole.
print("md5 of three zero bytes = " .. crypto.digest(crypto.md5, "\0\0\0"))

-- Unknown algorithms answer nothing; data must be a string.
print("digest with a directory constant: " .. select("#", crypto.digest(system.DocumentsDirectory, "abc")))
print("hmac with a string algorithm: " .. select("#", crypto.hmac("md5", "abc", "key")))
local ok, message = pcall(crypto.digest, crypto.md5, {})
print("digest of a table raises: " .. tostring(not ok) .. " " .. tostring(message:find("bad argument #2") ~= nil))
ok, message = pcall(crypto.hmac, crypto.md5, "abc")
print("hmac without a key raises: " .. tostring(not ok) .. " " .. tostring(message:find("bad argument #3") ~= nil))
print("crypto is preloaded: " .. tostring(package.loaded.crypto == crypto))
