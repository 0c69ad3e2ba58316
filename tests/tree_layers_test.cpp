// The source tree stands in floors: a file includes the headers of its own
// floor and of the floors below it, never one above, so each floor can be read
// and built on what lies beneath it alone. Some floors hold folders side by
// side that do not include each other either. (The display's own sub-folders
// keep their order in display/display_layers_test.cpp.) The rooms of the
// Linux platform keep an order of their own inside the platform's floor.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "include_lines.h"

namespace fs = std::filesystem;

namespace {

struct Floor {
    const char* name;
    // Folders (relative to the tree) that make the floor, each with all its
    // sub-folders.
    std::vector<std::string> folders;
    // Whether the folders of the floor stand side by side: then none of them
    // includes another.
    bool sideBySide;
};

// Bottom to top.
const Floor kFloors[] = {
    {"foundation", {"foundation"}, false},
    {"renderer", {"renderer"}, false},
    {"kernel", {"kernel", "include/kestro"}, false},
    {"display", {"display"}, false},
    {"services and physics", {"services", "physics"}, true},
    {"composition", {"engine"}, false},
    {"platform", {"platform/linux"}, false},
    {"plugins", {"plugins"}, false},
    {"tools", {"tools"}, false},
};

// Folders that hold no floor of the engine.
const char* const kOutside[] = {"build", "tests", "bench", "third_party", "cmake", "examples", "lua", ".git"};

const fs::path kTree = fs::path(KESTRO_SOURCE_TREE);

bool IsSource(const fs::path& file) {
    const fs::path extension = file.extension();
    return extension == ".h" || extension == ".hpp" || extension == ".cpp" || extension == ".c";
}

// The file named by an #include "..." line, without its folders; empty for
// any other line.
std::string IncludedFile(const std::string& line) {
    return fs::path(VunTest::IncludedFile(line)).filename().string();
}

struct Place {
    size_t floor;
    std::string folder; // the floor's folder that holds the file
};

// The floor of a folder of the tree: the floor's folder that is the longest
// prefix of it. False when no floor holds it.
bool PlaceOf(const std::string& folder, Place& place) {
    size_t best = 0;
    bool found = false;
    for (size_t floor = 0; floor < std::size(kFloors); ++floor) {
        for (const std::string& root : kFloors[floor].folders) {
            const bool inside =
                folder == root || (folder.size() > root.size() && folder.compare(0, root.size(), root) == 0 &&
                                   folder[root.size()] == '/');
            if (inside && root.size() >= best) {
                best = root.size();
                place = {floor, root};
                found = true;
            }
        }
    }
    return found;
}

struct Source {
    fs::path path;
    std::string relative;
    Place place;
};

// Every source of the tree with its place; the folders no floor holds go to
// homeless.
std::vector<Source> Sources(std::set<std::string>& homeless) {
    std::vector<Source> sources;
    for (auto it = fs::recursive_directory_iterator(kTree); it != fs::recursive_directory_iterator(); ++it) {
        const std::string relative = fs::relative(it->path(), kTree).generic_string();
        if (it->is_directory()) {
            if (std::find(std::begin(kOutside), std::end(kOutside), relative) != std::end(kOutside) ||
                relative.rfind("build", 0) == 0) {
                it.disable_recursion_pending();
            }
            continue;
        }
        if (!IsSource(it->path())) {
            continue;
        }
        const std::string folder = fs::path(relative).parent_path().generic_string();
        Place place;
        if (!PlaceOf(folder, place)) {
            homeless.insert(folder.empty() ? "." : folder);
            continue;
        }
        sources.push_back({it->path(), relative, place});
    }
    return sources;
}

TEST(TreeLayers, EveryFolderHasAFloor) {
    std::set<std::string> homeless;
    const std::vector<Source> sources = Sources(homeless);
    ASSERT_GT(sources.size(), 500u) << "no sources under " << kTree;
    std::string names;
    for (const std::string& folder : homeless) {
        names += folder + "\n";
    }
    EXPECT_TRUE(homeless.empty()) << "folders on no floor:\n" << names;
}

TEST(TreeLayers, NoFileIncludesAFloorAboveItsOwn) {
    std::set<std::string> homeless;
    const std::vector<Source> sources = Sources(homeless);
    std::map<std::string, const Source*> headers;
    for (const Source& source : sources) {
        if (source.path.extension() == ".h" || source.path.extension() == ".hpp") {
            headers[source.path.filename().string()] = &source;
        }
    }
    ASSERT_GT(headers.size(), 200u) << "no headers under " << kTree;

    std::string upward;
    for (const Source& source : sources) {
        std::ifstream in(source.path);
        std::string line;
        while (std::getline(in, line)) {
            const auto found = headers.find(IncludedFile(line));
            if (found == headers.end()) {
                continue;
            }
            const Place& to = found->second->place;
            const Floor& floor = kFloors[to.floor];
            const bool above = to.floor > source.place.floor;
            const bool aside = to.floor == source.place.floor && floor.sideBySide && to.folder != source.place.folder;
            if (!above && !aside) {
                continue;
            }
            upward += source.relative + " (" + kFloors[source.place.floor].name + ") includes " + found->first +
                      " (" + found->second->relative + ", " + (above ? floor.name : "beside it") + ")\n";
        }
    }
    EXPECT_TRUE(upward.empty()) << upward;
}

// The rooms of the Linux platform, bottom to top: the host's services of the
// desktop, the images and fonts, the device-shaped rooms, the native objects,
// the platform object that makes them, the values handed to Lua and plugins,
// the application with its view, and the modules opened on demand, which
// nothing includes. The rooms of one level stand side by side.
struct RoomLevel {
    const char* name;
    // Folders of the platform, each with all its sub-folders.
    std::vector<std::string> rooms;
};

const char kPlatformFolder[] = "platform/linux";

const RoomLevel kPlatformRooms[] = {
    {"host", {"host"}},
    {"images and fonts", {"graphics"}},
    {"devices", {"audio", "input", "network", "store", "video"}},
    {"native objects", {"native"}},
    {"platform object", {"system"}},
    {"values", {"values"}},
    {"application", {"app"}},
    {"modules", {"media", "web"}},
};

struct PlatformSource {
    const Source* source;
    std::string room;
    size_t level;
};

// The sources of the platform with their rooms, a room being the first folder
// below the platform's own. A folder that no level holds goes to roomless
// ("." for the platform's own folder).
std::vector<PlatformSource> PlatformSources(const std::vector<Source>& sources, std::set<std::string>& roomless) {
    const std::string prefix = std::string(kPlatformFolder) + "/";
    std::vector<PlatformSource> inside;
    for (const Source& source : sources) {
        if (source.relative.compare(0, prefix.size(), prefix) != 0) {
            continue;
        }
        const std::string rest = source.relative.substr(prefix.size());
        const size_t slash = rest.find('/');
        const std::string room = slash == std::string::npos ? "." : rest.substr(0, slash);
        bool placed = false;
        for (size_t level = 0; level < std::size(kPlatformRooms) && !placed; ++level) {
            const std::vector<std::string>& rooms = kPlatformRooms[level].rooms;
            if (std::find(rooms.begin(), rooms.end(), room) != rooms.end()) {
                inside.push_back({&source, room, level});
                placed = true;
            }
        }
        if (!placed) {
            roomless.insert(room);
        }
    }
    return inside;
}

TEST(TreeLayers, NoPlatformRoomIncludesARoomAboveOrBesideIt) {
    std::set<std::string> homeless;
    const std::vector<Source> sources = Sources(homeless);
    std::set<std::string> roomless;
    const std::vector<PlatformSource> platform = PlatformSources(sources, roomless);
    std::map<std::string, const PlatformSource*> headers;
    for (const PlatformSource& file : platform) {
        const fs::path& path = file.source->path;
        if (path.extension() == ".h" || path.extension() == ".hpp") {
            headers[path.filename().string()] = &file;
        }
    }
    ASSERT_GT(headers.size(), 50u) << "no headers under " << kTree / kPlatformFolder;
    std::string names;
    for (const std::string& room : roomless) {
        names += room + "\n";
    }
    EXPECT_TRUE(roomless.empty()) << "folders of " << kPlatformFolder << " in no room:\n" << names;

    std::string upward;
    for (const PlatformSource& file : platform) {
        std::ifstream in(file.source->path);
        std::string line;
        while (std::getline(in, line)) {
            const auto found = headers.find(IncludedFile(line));
            if (found == headers.end()) {
                continue;
            }
            const PlatformSource& to = *found->second;
            const bool above = to.level > file.level;
            const bool aside = to.level == file.level && to.room != file.room;
            if (!above && !aside) {
                continue;
            }
            upward += file.source->relative + " (" + file.room + ") includes " + found->first + " (" +
                      to.source->relative + ", " + (above ? kPlatformRooms[to.level].name : "beside it") + ")\n";
        }
    }
    EXPECT_TRUE(upward.empty()) << upward;
}

} // namespace
