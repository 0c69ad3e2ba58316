#include "Vun_IPhoneMapViewObject.h"

#include <gtest/gtest.h>

namespace {

// The place table is the game's own file: only well-formed rows count.
TEST(MapGeocoder, ReadsOnlyWellFormedRows) {
    const struct {
        const char* line;
        bool kept;
    } kCases[] = {
        {"Old Harbour|48.05|2.01|Quay Road|12|Portville|Docks|North|Coast|12345|Testland|TL", true},
        {"  Spaced  | -33.5 | 151 |a|b|c|d|e|f|g|h|i", true},
        {"# Comment|1|2|a|b|c|d|e|f|g|h|i", false},
        {"", false},
        {"Short|1|2|a", false},
        {"Long|1|2|a|b|c|d|e|f|g|h|i|extra", false},
        {"|1|2|a|b|c|d|e|f|g|h|i", false},
        {"North|90.5|2|a|b|c|d|e|f|g|h|i", false},
        {"East|1|180.1|a|b|c|d|e|f|g|h|i", false},
        {"Word|one|2|a|b|c|d|e|f|g|h|i", false},
        {"Trailing|1x|2|a|b|c|d|e|f|g|h|i", false},
        {"NaN|nan|2|a|b|c|d|e|f|g|h|i", false},
        {"Inf|1|inf|a|b|c|d|e|f|g|h|i", false},
    };
    for (const auto& c : kCases) {
        Vun::MapGeocoder geocoder;
        geocoder.Parse(c.line);
        EXPECT_EQ(c.kept ? 1u : 0u, geocoder.GetCount()) << c.line;
    }
}

TEST(MapGeocoder, FindsByNameAndNearestWithinReach) {
    Vun::MapGeocoder geocoder;
    geocoder.Parse("Old Harbour|48.05|2.01|Quay Road|12|Portville|||||Testland|TL\n"
                   "Hill Farm|47.95|1.98|Farm Lane||Greenby|||||Testland|TL\n");
    ASSERT_NE(nullptr, geocoder.Find("  old HARBOUR "));
    EXPECT_EQ("Quay Road", geocoder.Find("old harbour")->fFields[0]);
    EXPECT_EQ(nullptr, geocoder.Find("Old"));
    ASSERT_NE(nullptr, geocoder.Nearest(47.96, 1.98));
    EXPECT_EQ("Hill Farm", geocoder.Nearest(47.96, 1.98)->fName);
    EXPECT_EQ(nullptr, geocoder.Nearest(0.0, 0.0));
}

} // namespace
