-- The standard modules a game can require: lfs, socket (loopback only), mime,
-- ltn12, lpeg and re.

-- lfs: make a folder in the documents folder, write a file there, list it,
-- read its attributes, remove both.
local lfs = require("lfs")
local documents = system.pathForFile(nil, system.DocumentsDirectory)
local folder = documents .. "/saves"
print("mkdir", lfs.mkdir(folder))
local file = assert(io.open(folder .. "/slot1.txt", "w"))
file:write("12345")
file:close()
local names = {}
for name in lfs.dir(folder) do
    if name ~= "." and name ~= ".." then
        names[#names + 1] = name
    end
end
print("dir", table.concat(names, ","))
local attributes = lfs.attributes(folder .. "/slot1.txt")
print("attributes", attributes.mode, attributes.size)
print("folder mode", lfs.attributes(folder, "mode"))
print("chdir", lfs.chdir(folder), lfs.currentdir() == folder)
print("remove", os.remove(folder .. "/slot1.txt"), lfs.rmdir(folder))
print("gone", (lfs.attributes(folder)))

-- socket: the clock, and a server and client on the loopback address.
local socket = require("socket")
print("gettime", type(socket.gettime()) == "number" and socket.gettime() > 0)
local server = assert(socket.bind("127.0.0.1", 0))
local address, port = server:getsockname()
port = tonumber(port)
print("bound", address, port > 0)
local client = assert(socket.connect("127.0.0.1", port))
local peer = assert(server:accept())
client:send("hello over loopback\n")
peer:settimeout(5)
print("received", peer:receive("*l"))
peer:send("pong\n")
client:settimeout(5)
print("reply", client:receive("*l"))
client:close()
peer:close()
server:close()
local udp = assert(socket.udp())
print("udp", udp:setsockname("127.0.0.1", 0))
udp:close()

-- mime: base64 and quoted-printable, through ltn12 as well.
local mime = require("mime")
print("b64", (mime.b64("Kestro!")))
print("unb64", (mime.unb64("S2VzdHJvIQ==")))
print("qp", (mime.qp("caf\195\169=")))

-- ltn12: a string through a filter into a table.
local ltn12 = require("ltn12")
local out = {}
local upper = function(chunk) return chunk and chunk:upper() end
ltn12.pump.all(ltn12.source.string("abc"), ltn12.sink.chain(upper, (ltn12.sink.table(out))))
print("ltn12", table.concat(out))
local encoded = {}
ltn12.pump.all(ltn12.source.chain(ltn12.source.string("Kestro!"), mime.encode("base64")), (ltn12.sink.table(encoded)))
print("ltn12 b64", table.concat(encoded))

-- lpeg: a grammar summing a list of numbers.
local lpeg = require("lpeg")
local number = lpeg.R("09") ^ 1 / tonumber
local list = lpeg.Ct(number * ("," * number) ^ 0) * -1
local values = list:match("4,8,15,16,23,42")
local sum = 0
for _, v in ipairs(values) do sum = sum + v end
print("lpeg", #values, sum, list:match("1,x"))
-- Counts too large for a pattern are refused, not built.
for _, make in ipairs({
    function() return lpeg.P(2 ^ 31) end,
    function() return lpeg.B(-2 ^ 31) end,
    function() return lpeg.P("x") ^ 2 ^ 30 end,
    function() return lpeg.match(2 ^ 40, "x") end,
    function() return lpeg.P(2 ^ 22) * lpeg.P(2 ^ 22) end,
}) do
    local ok, message = pcall(make)
    print("lpeg limit", ok, (tostring(message):gsub("^.-: ", "")))
end
print("lpeg sizes", lpeg.P(3):match("abcd"), (lpeg.P("ab") ^ 2):match("ababx"), lpeg.P(-2):match("a"))

-- re: regular-expression syntax over lpeg.
local re = require("re")
print("re find", re.find("the key is 42", "[0-9]+"))
print("re match", re.match("name=kestro", "{%a+} '=' {%a+}"))
print("re gsub", re.gsub("a-b-c", "'-'", "+"))
