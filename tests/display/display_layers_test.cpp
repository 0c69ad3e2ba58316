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

namespace fs = std::filesystem;

namespace {

// Bottom to top; "" is the display folder itself.
const char* const kLayers[] = {"", "shaders", "paint", "paths", "objects", "lua", "events"};

const fs::path kDisplay = fs::path(KESTRO_SOURCE_TREE) / "libvun" / "Display";

bool IsSource(const fs::path& file) {
    return file.extension() == ".h" || file.extension() == ".cpp";
}

// The file named by an #include "..." line; empty for any other line.
std::string IncludedFile(const std::string& line) {
    size_t at = line.find_first_not_of(" \t");
    if (at == std::string::npos || line[at] != '#') {
        return {};
    }
    at = line.find_first_not_of(" \t", at + 1);
    if (at == std::string::npos || line.compare(at, 7, "include") != 0) {
        return {};
    }
    const size_t open = line.find('"', at + 7);
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    return close == std::string::npos ? std::string() : line.substr(open + 1, close - open - 1);
}

TEST(DisplayLayers, EverySubFolderHasItsPlace) {
    for (const fs::directory_entry& entry : fs::directory_iterator(kDisplay)) {
        if (!entry.is_directory()) {
            continue;
        }
        const std::string name = entry.path().filename().string();
        EXPECT_NE(std::find(std::begin(kLayers), std::end(kLayers), name), std::end(kLayers))
            << "libvun/Display/" << name << " is in no layer";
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
                const std::string header = IncludedFile(line);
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
