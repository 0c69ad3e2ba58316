application = {
    content = {
        width = 320,
        height = 480,
        scale = "letterbox",
        imageSuffix = { ["@2x"] = 1.5 },
    },
}
