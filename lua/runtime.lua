-- Run by the display when it starts: builds the image-suffix table from
-- application.content.imageSuffix.

function _createImageSuffixTable(t)
	local records = {}
	for suffix, scale in pairs(t) do
		if type(suffix) == "string" and type(scale) == "number" then
			records[#records + 1] = { scale = scale, suffix = suffix }
		end
	end
	if #records == 0 then
		return nil
	end
	table.sort(records, function(a, b)
		return a.scale < b.scale
	end)
	return records
end
