-- Every key of system.getInfo answers with a real value: the fixed ones as
-- they are, those of the machine (its GPU, its identifiers, its locale) as a
-- value that is not empty and not "(null)". The identifiers of kinds the
-- device does not have are nil. The game folder has no Info.json: the bundle
-- is named after the folder.
local fixed = {
    "name", "manufacturer", "model", "environment", "platformName", "platform", "platformVersion",
    "architectureInfo", "graphicsPipelineVersion", "supportsScreenCapture", "targetAppStore", "version",
    "maxVertexTextureUnits", "appName", "appVersionString", "bundleID", "darkMode", "reduceMotion",
    "reduceTransparency", "differentiateWithoutColor", "osId", "macId", "udid", "iosAdvertisingIdentifier",
}
local machine = {
    "deviceID", "hardwareId", "iosIdentifierForVendor", "textureMemoryUsed", "maxTextureSize", "build", "credits",
    "copyright", "GL_VENDOR", "GL_RENDERER", "GL_VERSION", "GL_SHADING_LANGUAGE_VERSION", "GL_EXTENSIONS",
    "gpuSupportsHighPrecisionFragmentShaders", "isoCountryCode", "isoLanguageCode",
}
local function real(value)
    local t = type(value)
    return t == "number" or t == "boolean" or (t == "string" and value ~= "" and value ~= "(null)")
end
for _, key in ipairs(fixed) do
    local value = system.getInfo(key)
    print(key .. " " .. type(value) .. " " .. tostring(value))
end
for _, key in ipairs(machine) do
    local value = system.getInfo(key)
    print(key .. " " .. (real(value) and "real" or ("not real: " .. tostring(value))))
end
print("unknown " .. tostring(system.getInfo("unknownKey")))
