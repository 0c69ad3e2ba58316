/*
 * Checks the place table's parsing and lookups, then what a map view paints and which marker a
 * point hits. The geocoder tests feed text to Parse and query the result. The map test paints into
 * a cairo image in memory and asks MarkerAt about the same points whose pixels it read.
 */
#include "Vun_IPhoneMapViewObject.h"

#include <cairo.h>
#include <gtest/gtest.h>

namespace {

// The place table is the game's own file: only well-formed rows count.
TEST(MapGeocoder, ReadsOnlyWellFormedRows) {
    // A row needs twelve fields: name, latitude, longitude and nine more. The bad rows break the
    // rules on comments, field count, empty name, range (90.5 is over 90, 180.1 over 180) and
    // finite, complete numbers.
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
        // A new geocoder for each row keeps the count to 0 or 1.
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
    // fFields starts after the name and the two coordinates, so index 0 is the fourth column.
    EXPECT_EQ("Quay Road", geocoder.Find("old harbour")->fFields[0]);
    // Spaces around the name and its case are ignored, but a part of a name does not match.
    EXPECT_EQ(nullptr, geocoder.Find("Old"));
    // Hill Farm is 0.01 degrees away and Old Harbour about 0.09; (0, 0) below is far from both, so
    // nothing is returned.
    ASSERT_NE(nullptr, geocoder.Nearest(47.96, 1.98));
    EXPECT_EQ("Hill Farm", geocoder.Nearest(47.96, 1.98)->fName);
    EXPECT_EQ(nullptr, geocoder.Nearest(0.0, 0.0));
}

} // namespace

namespace {

// What a window shows of a map: a grid on the ground and a red pin above
// each marker's coordinate.
TEST(MapView, PaintsGridAndPins) {
    Vun::Vun_MKMapView view(0.0f, 0.0f, 100.0f, 100.0f);
    // The region is one degree wide around the marker, which puts it at the view's centre, (50,
    // 50).
    view.SetRegion(48.0, 2.0, 1.0, 1.0);
    Vun::MapAnnotation marker;
    marker.fId = 1;
    marker.fLatitude = 48.0;
    marker.fLongitude = 2.0;
    view.fAnnotations.push_back(marker);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
    cairo_t* cr = cairo_create(surface);
    view.Paint(cr, 1.0f);
    cairo_destroy(cr);
    // Cairo asks for a flush before the pixels are read directly.
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    // RGB24 pixels are 32-bit words; on a little-endian machine the bytes run blue, green, red,
    // unused.
    auto red = [&](int x, int y) { return data[y * stride + x * 4 + 2]; };
    auto green = [&](int x, int y) { return data[y * stride + x * 4 + 1]; };
    // The pin's head, 12 points above the centre.
    EXPECT_GT(red(50, 38), 200);
    EXPECT_LT(green(50, 38), 60);
    // Ground, and a grid line at x 32.
    EXPECT_GT(green(10, 90), 200);
    EXPECT_LT(green(32, 90), green(10, 90));
    EXPECT_EQ(&view.fAnnotations[0], view.MarkerAt(50.0f, 38.0f));
    EXPECT_EQ(nullptr, view.MarkerAt(10.0f, 90.0f));
    cairo_surface_destroy(surface);
}

} // namespace
