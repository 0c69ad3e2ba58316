-- In-app purchases against the product catalogue beside the game: products
-- with prices for their locale, a purchase reported as "purchasing" is not
-- seen, then "purchased" with its receipt, finished by the game; a quantity
-- of two, a cancelled and a failed purchase, and a restore that finds this
-- run's purchases (and, in a later run over the same data folder, the
-- earlier ones: tests/tools/kestro_run_test.cpp runs it twice).
local store = require("store")

print("target: " .. tostring(store.target) .. " " .. system.getInfo("targetAppStore"))
print("apple available: " .. tostring(store.availableStores.apple))
store.purchase(5)
print("active before init: " .. tostring(store.isActive))

local purchased = {}
local restoring = false
local steps

local function text(value)
	-- Prices may hold no-break spaces; print them as spaces.
	return (tostring(value):gsub("\194\160", " "):gsub("\226\128\175", " "))
end

local function describe(t)
	local parts = {
		t.state, tostring(t.productIdentifier), t.errorType, tostring(t.errorString),
		"id " .. tostring(t.identifier and #t.identifier == 15),
		"date " .. tostring(t.date and t.date:match("^%d%d%d%d%-%d%d%-%d%d %d%d:%d%d:%d%d %+0000$") ~= nil),
		"receipt " .. tostring(t.receipt ~= nil and #t.receipt > 40),
		"signature " .. tostring(t.signature),
	}
	return table.concat(parts, " | ")
end

local function next_step()
	local step = table.remove(steps, 1)
	if step then step() end
end

local function onTransaction(event)
	local t = event.transaction
	print("transaction: " .. describe(t))
	if t.state == "purchased" then
		purchased[t.productIdentifier] = t.identifier
		store.finishTransaction(t)
	elseif t.state == "restored" then
		local same = purchased[t.productIdentifier] == t.originalIdentifier
		print("restored original: id " .. tostring(same or (t.originalIdentifier and #t.originalIdentifier == 15))
			.. " this run " .. tostring(same) .. " receipt " .. tostring(t.originalReceipt == t.receipt)
			.. " new id " .. tostring(t.identifier ~= t.originalIdentifier))
		store.finishTransaction(t)
	end
	if not restoring or t.state ~= "restored" then
		next_step()
	end
end

store.init({ storeTransaction = function(self, event) onTransaction(event) end })
store.purchase(5)
print("active: " .. tostring(store.isActive) .. " can purchase: " .. tostring(store.canMakePurchases)
	.. " can load: " .. tostring(store.canLoadProducts))

steps = {
	function() store.purchase({ "coins100", { productIdentifier = "coins100" } }) end,
	function() store.purchase("gems") end,
	function() store.purchase({ "vip" }) end,
	function()
		restoring = true
		store.restore()
	end,
}

store.loadProducts({ "noads", "coins100", "gems", "vip", "unknown.product", 7 }, function(event)
	print("productList: " .. #event.products .. " products, invalid " .. table.concat(event.invalidProducts, ",")
		.. ", isError " .. tostring(event.isError))
	for _, p in ipairs(event.products) do
		print(string.format("product: %s | %s | %s | %.2f | %s | %s | %s", p.productIdentifier, p.title, p.description,
			p.price, text(p.localizedPrice), p.priceLocale, p.priceCurrencyCode))
	end
	store.purchase("noads")
end)
