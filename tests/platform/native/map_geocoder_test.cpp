#include "Vun_IPhoneMapViewObject.h"

#include <cairo.h>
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

namespace {

// What a window shows of a map: a grid on the ground and a red pin above
// each marker's coordinate.
TEST(MapView, PaintsGridAndPins) {
    Vun::Vun_MKMapView view(0.0f, 0.0f, 100.0f, 100.0f);
    view.SetRegion(48.0, 2.0, 1.0, 1.0);
    Vun::AddressAnnotationWithCallout marker;
    marker.annotationId = 1;
    marker.coordinate = {48.0, 2.0};
    view.fAnnotations.push_back(marker);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 100, 100);
    cairo_t* cr = cairo_create(surface);
    view.Paint(cr, 1.0f);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto red = [&](int x, int y) { return data[y * stride + x * 4 + 2]; };
    auto green = [&](int x, int y) { return data[y * stride + x * 4 + 1]; };
    // The pin's head, 12 points above the centre.
    EXPECT_GT(red(50, 38), 200);
    EXPECT_LT(green(50, 38), 60);
    // Ground, and the grid on it: a line every quarter degree, so at x 25.
    EXPECT_GT(green(10, 90), 200);
    EXPECT_LT(green(25, 90), green(10, 90));
    EXPECT_EQ(&view.fAnnotations[0], view.MarkerAt(50.0f, 38.0f));
    EXPECT_EQ(nullptr, view.MarkerAt(10.0f, 90.0f));
    cairo_surface_destroy(surface);
}

} // namespace

namespace {

// A selected marker with a title shows it in a white callout above its pin;
// an image marker is drawn as its image, standing on its coordinate, and
// taps on the image hit it.
TEST(MapView, PaintsCalloutOfTheSelectedMarkerAndImageMarkers) {
    Vun::Vun_MKMapView view(0.0f, 0.0f, 200.0f, 200.0f);
    view.SetRegion(48.0, 2.0, 1.0, 1.0);
    Vun::AddressAnnotationWithCallout titled;
    titled.annotationId = 1;
    titled.coordinate = {48.0, 2.0};
    titled.title = "Harbour";
    view.fAnnotations.push_back(titled);

    // A 10 x 20 blue image as a marker at the bottom left quarter.
    const std::string imagePath = ::testing::TempDir() + "map_marker_image.png";
    cairo_surface_t* blue = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 10, 20);
    cairo_t* paint = cairo_create(blue);
    cairo_set_source_rgb(paint, 0, 0, 1);
    cairo_paint(paint);
    cairo_destroy(paint);
    ASSERT_EQ(CAIRO_STATUS_SUCCESS, cairo_surface_write_to_png(blue, imagePath.c_str()));
    cairo_surface_destroy(blue);
    Vun::AddressAnnotationWithCallout pictured;
    pictured.annotationId = 2;
    pictured.coordinate = {47.75, 1.75};  // view point (50, 150)
    pictured.annotationView = std::make_shared<Vun::MapAnnotationView>(imagePath);
    ASSERT_TRUE(pictured.annotationView->HasImage());
    EXPECT_EQ(imagePath, pictured.annotationView->GetReuseIdentifier());
    EXPECT_FLOAT_EQ(-10.0f, pictured.annotationView->GetCenterOffsetY());
    view.fAnnotations.push_back(pictured);

    float x, y, width, height;
    EXPECT_FALSE(view.GetCalloutFrame(x, y, width, height)) << "nothing selected";
    view.fSelectedId = 2;
    EXPECT_FALSE(view.GetCalloutFrame(x, y, width, height)) << "no title, no callout";
    view.fSelectedId = 1;
    ASSERT_TRUE(view.GetCalloutFrame(x, y, width, height));
    EXPECT_LT(y + height, 76.0f) << "above the pin's head";

    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_RGB24, 200, 200);
    cairo_t* cr = cairo_create(surface);
    view.Paint(cr, 1.0f);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    auto at = [&](int px, int py, int channel) { return data[py * stride + px * 4 + channel]; };
    // Callout background (white) at its left edge, where no text is.
    const int calloutX = static_cast<int>(x) + 2;
    const int calloutY = static_cast<int>(y + height / 2);
    EXPECT_GT(at(calloutX, calloutY, 0), 240);
    EXPECT_GT(at(calloutX, calloutY, 1), 240);
    int dark = 0;
    for (int py = static_cast<int>(y); py < static_cast<int>(y + height); ++py) {
        for (int px = static_cast<int>(x); px < static_cast<int>(x + width); ++px) {
            dark += at(px, py, 1) < 100 ? 1 : 0;
        }
    }
    EXPECT_GT(dark, 20) << "the title's text";
    // The image: blue between y 130 and 150 around x 50.
    EXPECT_GT(at(50, 140, 0), 200);
    EXPECT_LT(at(50, 140, 2), 40);
    EXPECT_EQ(2, view.MarkerAt(53.0f, 135.0f)->annotationId);
    EXPECT_EQ(nullptr, view.MarkerAt(50.0f, 155.0f));
    cairo_surface_destroy(surface);
}

} // namespace
