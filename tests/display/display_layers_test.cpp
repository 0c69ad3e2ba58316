// The display model's folders stand in layers: a file includes the headers
// of its own folder and of the folders below it, never one above, so each
// folder can be read and built on what lies beneath it alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include "include_lines.h"

namespace fs = std::filesystem;

namespace {

// Bottom to top; "" is the display folder itself.
const char* const kLayers[] = {"", "shaders", "paint", "paths", "objects", "lua", "events"};

const fs::path kDisplay = fs::path(KESTRO_SOURCE_TREE) / "display";

bool IsSource(const fs::path& file) {
    return file.extension() == ".h" || file.extension() == ".cpp";
}

TEST(DisplayLayers, EverySubFolderHasItsPlace) {
    for (const fs::directory_entry& entry : fs::directory_iterator(kDisplay)) {
        if (!entry.is_directory()) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        EXPECT_NE(std::find(std::begin(kLayers), std::end(kLayers), name), std::end(kLayers))
            << "display/" << name << " is in no layer";
    }
}

TEST(DisplayLayers, NoFileIncludesALayerAboveItsOwn) {
    std::map<std::string, size_t> layerOfHeader;
    for (size_t layer = 0; layer < std::size(kLayers); ++layer) {
        for (const fs::directory_entry& entry : fs::directory_iterator(kDisplay / kLayers[layer])) {
            if (entry.path().extension() == ".h") {
                layerOfHeader[entry.path().filename().string()] = layer;
            }
        }
    }
    ASSERT_GT(layerOfHeader.size(), 50u) << "no display headers under " << kDisplay;

    std::string upward;
    for (size_t layer = 0; layer < std::size(kLayers); ++layer) {
        for (const fs::directory_entry& entry : fs::directory_iterator(kDisplay / kLayers[layer])) {
            if (!IsSource(entry.path())) {
                continue;
            }
            std::ifstream in(entry.path());
            std::string line;
            while (std::getline(in, line)) {
                const std::string header = VunTest::IncludedFile(line);
                const auto found = layerOfHeader.find(header);
                if (found != layerOfHeader.end() && found->second > layer) {
                    upward += fs::relative(entry.path(), kDisplay).string() + " includes " + header + " (" +
                              kLayers[found->second] + ")\n";
                }
            }
        }
    }
    EXPECT_TRUE(upward.empty()) << upward;
}

} // namespace
