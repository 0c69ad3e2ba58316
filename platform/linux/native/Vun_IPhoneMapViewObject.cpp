/*
 * Puts a simple map on the screen for Lua scripts: a plain ground with a grid, markers, a callout
 * and the user's position. Lua reaches it through ValueForKey, which hands out the static methods,
 * and SetValueForKey; these act on the Vun_MKMapView, which converts between points and degrees,
 * paints itself and turns touches into scrolls, zooms or taps. Taps go back through owner to the
 * object, which sends the events. Addresses come from a places file read once, and the event
 * answers to address requests are posted to the run loop. Marker ids start at 1, since 0 means no
 * marker.
 */
#include "Vun_IPhoneMapViewObject.h"

#include "Vun_File.h"
#include "Vun_HostRunLoop.h"
#include "Vun_HostSensors.h"
#include "Vun_HostView.h"
#include "Vun_KestroSystemResourceManager.h"
#include "Vun_LinuxImageDecoder.h"
#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaProxy.h"
#include "Vun_LuaResource.h"
#include "Vun_MHost.h"
#include "Vun_MIPhoneNativePlatform.h"
#include "Vun_MPlatform.h"
#include "Vun_Runtime.h"
#include "Vun_ServiceEvent.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

namespace Vun {

namespace {

// The geocoder's "no result" code.
constexpr int kGeocodeFoundNoResult = 8;
const char kNoLocationMessage[] = "No location was found for the address.";
const char kNoAddressMessage[] = "No address was found for the location.";
const char kInvalidImageMessage[] = "The image file specified was not valid.";

bool IsKey(const char* key, const char* name) {
    return 0 == std::strcmp(key, name);
}

// Carriage returns go too, so a line of a file with CRLF endings compares equal to one with plain
// line feeds. Text of blanks alone gives an empty string.
std::string Trim(const std::string& text) {
    const size_t begin = text.find_first_not_of(" \t\r");
    if (begin == std::string::npos) {
        return std::string();
    }
    const size_t end = text.find_last_not_of(" \t\r");
    return text.substr(begin, end - begin + 1);
}

std::string Lower(std::string text) {
    for (char& c : text) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool ParseNumber(const std::string& text, double low, double high, double& value) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    // The whole text must be the number: 12.5 passes, 12.5x stops at the x and fails. The finite
    // test turns away NaN and infinity, which strtod also accepts.
    return end && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

// Coordinates and spans are single precision before use.
double Single(lua_State* L, int index) {
    return static_cast<double>(static_cast<float>(lua_tonumber(L, index)));
}

// Gives the map behind the first Lua argument, or null when that is no table, stands for another
// kind of object or has no map view. The static methods below do nothing and return no results on
// null.
IPhoneMapViewObject* Target(lua_State* L) {
    if (!lua_istable(L, 1)) {
        return nullptr;
    }
    auto* object = dynamic_cast<IPhoneMapViewObject*>(LuaProxy::GetProxyableObject(L, 1));
    return object && object->GetMapView() ? object : nullptr;
}

void SetNumber(lua_State* L, const char* key, double value) {
    lua_pushnumber(L, static_cast<float>(value));
    lua_setfield(L, -2, key);
}

} // namespace

// ----------------------------------------------------------------------------
// Geocoder

void MapGeocoder::Parse(const std::string& text) {
    // Each place is one line of twelve cells parted by bars: name, latitude, longitude and nine
    // address fields. Blank lines, lines starting with # and malformed ones are skipped without a
    // message, and reading stops at kMaxPlaces places.
    fPlaces.clear();
    std::istringstream lines(text);
    std::string line;
    while (fPlaces.size() < kMaxPlaces && std::getline(lines, line)) {
        const std::string trimmed = Trim(line);
        if (trimmed.empty() || trimmed[0] == '#') {
            continue;
        }
        std::vector<std::string> cells;
        size_t start = 0;
        // Collects up to thirteen cells, one more than a valid line has, so that a line with too
        // many is told from a good one without splitting all of it. A bar at the end of the line
        // yields a final empty cell.
        while (cells.size() < 13) {
            const size_t bar = trimmed.find('|', start);
            cells.push_back(Trim(trimmed.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
            if (bar == std::string::npos) {
                break;
            }
            start = bar + 1;
        }
        MapPlace place;
        // The cell count is tested first, since the later tests read cells 0 to 2. Address fields
        // may be empty, but the name may not.
        if (cells.size() != 12 || cells[0].empty() || !ParseNumber(cells[1], -90.0, 90.0, place.fLatitude) ||
            !ParseNumber(cells[2], -180.0, 180.0, place.fLongitude)) {
            continue;
        }
        place.fName = cells[0];
        for (int i = 0; i < 9; ++i) {
            place.fFields[i] = cells[3 + i];
        }
        fPlaces.push_back(std::move(place));
    }
}

bool MapGeocoder::Load(const std::string& path) {
    // A pipe would block the map; a longer file is read up to the limit.
    std::ifstream file;
    if (Vun_IsRegularFile(path.c_str(), SIZE_MAX, nullptr)) {
        file.open(path, std::ios::binary);
    }
    if (!file) {
        return false;
    }
    std::string text(kMaxFileSize, '\0');
    file.read(&text[0], static_cast<std::streamsize>(kMaxFileSize));
    text.resize(static_cast<size_t>(file.gcount()));
    Parse(text);
    return true;
}

// Compares whole names, ignoring outer blanks and case, so part of an address does not match. Of
// places with the same name the first in the file wins. The pointer leads into fPlaces and holds
// only until the next Parse.
const MapPlace* MapGeocoder::Find(const std::string& address) const {
    const std::string wanted = Lower(Trim(address));
    for (const MapPlace& place : fPlaces) {
        if (Lower(place.fName) == wanted) {
            return &place;
        }
    }
    return nullptr;
}

const MapPlace* MapGeocoder::Nearest(double latitude, double longitude) const {
    HostLocation here;
    here.fLatitude = latitude;
    here.fLongitude = longitude;
    const MapPlace* best = nullptr;
    // Starting from the limit makes anything farther than kMaxAddressDistance lose at once, so
    // null means nothing near enough. The comparison admits equality: a place exactly at the limit
    // counts, and of two equally far the later one wins.
    double bestDistance = kMaxAddressDistance;
    for (const MapPlace& place : fPlaces) {
        HostLocation there;
        there.fLatitude = place.fLatitude;
        there.fLongitude = place.fLongitude;
        const double distance = HostLocationManager::DistanceBetween(here, there);
        if (distance <= bestDistance) {
            best = &place;
            bestDistance = distance;
        }
    }
    return best;
}

// ----------------------------------------------------------------------------
// Marker views

MapAnnotationView::MapAnnotationView(const std::string& imagePath) : fReuseIdentifier(imagePath) {
    // A failure from here on leaves the marker without an image, and it is then drawn as a pin;
    // the caller gets no error.
    if (imagePath.empty()) {
        return;
    }
    std::string bytes;
    LinuxDecodedImage image;
    if (!Vun_ReadRegularFile(imagePath.c_str(), kVunImageFileLimit, bytes, nullptr) || bytes.empty() ||
        !Vun_LinuxDecodeImage(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), image) ||
        image.width == 0 || image.height == 0 || image.width > kMaxImageSide || image.height > kMaxImageSide) {
        return;
    }
    fImage = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(image.width),
                                        static_cast<int>(image.height));
    if (cairo_surface_status(fImage) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(fImage);
        fImage = nullptr;
        return;
    }
    // Cairo asks for a flush before its pixels are written directly and for mark_dirty afterwards;
    // otherwise it may go on using older contents.
    cairo_surface_flush(fImage);
    unsigned char* data = cairo_image_surface_get_data(fImage);
    const int stride = cairo_image_surface_get_stride(fImage);
    for (uint32_t y = 0; y < image.height; ++y) {
        const uint8_t* in = image.pixels + static_cast<size_t>(y) * image.width * 4;
        auto* out = reinterpret_cast<uint32_t*>(data + static_cast<size_t>(y) * stride);
        for (uint32_t x = 0; x < image.width; ++x, in += 4) {
            const uint32_t alpha = in[3];
            // Cairo's ARGB32 holds colours already multiplied by alpha. Adding 127 rounds to
            // nearest: 200 at alpha 128 gives (25600 + 127) / 255 = 100.
            auto premultiply = [alpha](uint32_t c) { return (c * alpha + 127) / 255; };
            out[x] = (alpha << 24) | (premultiply(in[0]) << 16) | (premultiply(in[1]) << 8) | premultiply(in[2]);
        }
    }
    cairo_surface_mark_dirty(fImage);
    fImageWidth = static_cast<float>(image.width);
    fImageHeight = static_cast<float>(image.height);
    // Moves the centre up by half the height, so the image stands with its bottom edge on the
    // coordinate: an image 40 high gets -20 and covers the 40 points above it.
    fCenterOffsetY = -fImageHeight / 2.0f;
}

MapAnnotationView::~MapAnnotationView() {
    if (fImage) {
        cairo_surface_destroy(fImage);
    }
}

// ----------------------------------------------------------------------------
// Map view

std::shared_ptr<Vun_MKMapView> Vun_MKMapView::initWithFrame(float x, float y, float width, float height) {
    return std::make_shared<Vun_MKMapView>(x, y, width, height);
}

// A span that is zero, negative, NaN or infinite leaves the old one in place, so a bad value
// cannot spoil the divisor that CoordinateToPoint needs. A caller can use this to move the centre
// alone.
void Vun_MKMapView::SetRegion(double latitude, double longitude, double latitudeSpan, double longitudeSpan) {
    fCenterLatitude = latitude;
    fCenterLongitude = longitude;
    if (latitudeSpan > 0.0 && std::isfinite(latitudeSpan)) {
        fLatitudeSpan = latitudeSpan;
    }
    if (longitudeSpan > 0.0 && std::isfinite(longitudeSpan)) {
        fLongitudeSpan = longitudeSpan;
    }
    Changed();
}

void Vun_MKMapView::SetCenter(double latitude, double longitude) {
    fCenterLatitude = latitude;
    fCenterLongitude = longitude;
    Changed();
}

// Degrees run evenly across the view: with a span of 0.01 and 320 points, x = 240 lies a quarter
// of the width right of the middle and gives the centre plus 0.0025. Latitude is subtracted
// because y grows downwards while latitude grows northwards. A view without a size counts as 1
// point, to avoid dividing by zero.
void Vun_MKMapView::PointToCoordinate(float x, float y, double& latitude, double& longitude) const {
    const double w = GetWidth() > 0.0f ? GetWidth() : 1.0;
    const double h = GetHeight() > 0.0f ? GetHeight() : 1.0;
    longitude = fCenterLongitude + (x / w - 0.5) * fLongitudeSpan;
    latitude = fCenterLatitude - (y / h - 0.5) * fLatitudeSpan;
}

void Vun_MKMapView::CoordinateToPoint(double latitude, double longitude, float& x, float& y) const {
    x = static_cast<float>(((longitude - fCenterLongitude) / fLongitudeSpan + 0.5) * GetWidth());
    y = static_cast<float>((0.5 - (latitude - fCenterLatitude) / fLatitudeSpan) * GetHeight());
}

namespace {

// The box a marker's view covers, in the map's points: an image centred at
// its offset from the coordinate, else the pin's head above it.
void MarkerBox(const Vun_MKMapView& map, const AddressAnnotationWithCallout& marker, float& left, float& top,
               float& right, float& bottom) {
    // Hit testing, the callout's place and image drawing all take their box from here, so a change
    // moves them together. For an image 40 high at y = 100 the centre is 80 and the box runs from
    // 60 to 100.
    float x, y;
    map.CoordinateToPoint(marker.coordinate.latitude, marker.coordinate.longitude, x, y);
    const MapAnnotationView* view = marker.annotationView.get();
    if (view && view->HasImage()) {
        const float cy = y + view->GetCenterOffsetY();
        left = x - view->GetImageWidth() / 2.0f;
        right = x + view->GetImageWidth() / 2.0f;
        top = cy - view->GetImageHeight() / 2.0f;
        bottom = cy + view->GetImageHeight() / 2.0f;
        return;
    }
    left = x - Vun_MKMapView::kMarkerRadius;
    right = x + Vun_MKMapView::kMarkerRadius;
    top = y - 2.0f * Vun_MKMapView::kMarkerRadius;
    bottom = y;
}

const float kCalloutHeight = 40.0f;

void DrawCalloutText(cairo_t* cr, const std::string& text, double x, double y, double width, double size,
                     bool bold) {
    PangoLayout* layout = pango_cairo_create_layout(cr);
    PangoFontDescription* font = pango_font_description_from_string("Sans");
    // An absolute size is in device units, not typographic points, so the text keeps to the map's
    // own scale whatever the font resolution; Pango wants it multiplied by PANGO_SCALE.
    pango_font_description_set_absolute_size(font, size * PANGO_SCALE);
    if (bold) {
        pango_font_description_set_weight(font, PANGO_WEIGHT_BOLD);
    }
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.data(), static_cast<int>(text.size()));
    pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    pango_layout_set_alignment(layout, PANGO_ALIGN_CENTER);
    cairo_move_to(cr, x, y);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
}

} // namespace

// Walks backwards because Paint draws in list order: where markers overlap, the last one lies on
// top and takes the tap. The edges belong to the box.
const AddressAnnotationWithCallout* Vun_MKMapView::MarkerAt(float x, float y) const {
    for (auto it = fAnnotations.rbegin(); it != fAnnotations.rend(); ++it) {
        float left, top, right, bottom;
        MarkerBox(*this, *it, left, top, right, bottom);
        if (x >= left && x <= right && y >= top && y <= bottom) {
            return &*it;
        }
    }
    return nullptr;
}

// Null for 0, which no marker has, and for a marker that has been removed. The pointer leads into
// fAnnotations, so do not keep it across a change of that list.
const AddressAnnotationWithCallout* Vun_MKMapView::FindAnnotation(int annotationId) const {
    for (const AddressAnnotationWithCallout& marker : fAnnotations) {
        if (marker.annotationId == annotationId) {
            return &marker;
        }
    }
    return nullptr;
}

// Tells where the callout goes, or false when there is none: no marker selected, the selected one
// removed, both texts empty, or a view that does not allow callouts.
bool Vun_MKMapView::GetCalloutFrame(float& x, float& y, float& width, float& height) const {
    const AddressAnnotationWithCallout* marker = FindAnnotation(fSelectedId);
    if (!marker || (marker->title.empty() && marker->subtitle.empty()) ||
        (marker->annotationView && !marker->annotationView->CanShowCallout())) {
        return false;
    }
    float left, top, right, bottom;
    MarkerBox(*this, *marker, left, top, right, bottom);
    width = kCalloutWidth;
    height = kCalloutHeight;
    x = (left + right) / 2.0f - width / 2.0f;
    // Leaves 6 points above the marker for the callout's pointer: a marker whose top is at 100
    // gets a callout from 54 to 94.
    y = top - 6.0f - height;
    return true;
}

// Everything below is laid out in the view's points, and the scale turns them into pixels in one
// place. Later drawing covers earlier, so the order is ground, grid, markers, user's position,
// callout.
void Vun_MKMapView::Paint(cairo_t* cr, float scale) const {
    cairo_save(cr);
    cairo_scale(cr, scale, scale);
    const double w = GetWidth();
    const double h = GetHeight();
    static const double kGround[3][3] = {{0.93, 0.92, 0.88}, {0.20, 0.30, 0.22}, {0.45, 0.50, 0.40}};
    const double* ground = kGround[fMapType >= 0 && fMapType < 3 ? fMapType : 0];
    cairo_set_source_rgb(cr, ground[0], ground[1], ground[2]);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    // The grid is fixed to the ground: lines at whole multiples of a step
    // in degrees (a power of two, some 32 points apart), so it moves as the
    // map scrolls and zooms.
    cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.6);
    cairo_set_line_width(cr, 1.0);
    const auto gridStep = [](double span, double size) {
        // A span of 0.01 over 320 points gives 0.001, which rounds to 2 to the power -10, about
        // 0.00098 degrees or 31 points between lines. Sizes under 1 count as 1, so the step stays
        // finite.
        return std::exp2(std::round(std::log2(span * 32.0 / std::max(size, 1.0))));
    };
    const double lonStep = gridStep(fLongitudeSpan, w);
    const double latStep = gridStep(fLatitudeSpan, h);
    const double west = fCenterLongitude - fLongitudeSpan / 2.0;
    const double north = fCenterLatitude + fLatitudeSpan / 2.0;
    // Starts at the first multiple of the step inside the west edge; with a step of 0.5 and a west
    // of 10.2 that is 10.5.
    for (double lon = std::ceil(west / lonStep) * lonStep; lon <= west + fLongitudeSpan; lon += lonStep) {
        // The added half puts a line one unit wide on a whole pixel at scale 1, so it stays sharp.
        // The tiny addend keeps a position such as 99.9999999 from dropping to 99 instead of 100.
        const double x = std::floor((lon - west) / fLongitudeSpan * w + 1e-6) + 0.5;
        cairo_move_to(cr, x, 0);
        cairo_line_to(cr, x, h);
    }
    for (double lat = std::floor(north / latStep) * latStep; lat >= north - fLatitudeSpan; lat -= latStep) {
        const double y = std::floor((north - lat) / fLatitudeSpan * h + 1e-6) + 0.5;
        cairo_move_to(cr, 0, y);
        cairo_line_to(cr, w, y);
    }
    cairo_stroke(cr);
    for (const AddressAnnotationWithCallout& marker : fAnnotations) {
        float x, y;
        CoordinateToPoint(marker.coordinate.latitude, marker.coordinate.longitude, x, y);
        const MapAnnotationView* view = marker.annotationView.get();
        if (view && view->HasImage()) {
            float left, top, right, bottom;
            MarkerBox(*this, marker, left, top, right, bottom);
            cairo_set_source_surface(cr, view->GetImage(), left, top);
            cairo_paint(cr);
            continue;
        }
        cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y - kMarkerRadius);
        cairo_stroke(cr);
        cairo_arc(cr, x, y - kMarkerRadius, marker.annotationId == fSelectedId ? 7.0 : 5.0, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    if (showsUserLocation) {
        if (const std::optional<HostLocation> here = HostLocationManager::Shared().GetLastKnownLocation()) {
            float x, y;
            CoordinateToPoint(here->fLatitude, here->fLongitude, x, y);
            cairo_arc(cr, x, y, 7.0, 0, 2 * M_PI);
            cairo_set_source_rgb(cr, 1.0, 1.0, 1.0);
            cairo_fill_preserve(cr);
            cairo_set_source_rgb(cr, 0.0, 0.48, 1.0);
            cairo_set_line_width(cr, 3.0);
            cairo_stroke(cr);
        }
    }
    float cx, cy, cw, ch;
    if (GetCalloutFrame(cx, cy, cw, ch)) {
        // Cannot be null here: GetCalloutFrame has just found the same marker by the same id.
        const AddressAnnotationWithCallout& marker = *FindAnnotation(fSelectedId);
        cairo_set_source_rgba(cr, 1.0, 1.0, 1.0, 0.97);
        cairo_rectangle(cr, cx, cy, cw, ch);
        cairo_fill(cr);
        // The callout's pointer, down to the marker.
        cairo_move_to(cr, cx + cw / 2 - 6, cy + ch);
        cairo_line_to(cr, cx + cw / 2, cy + ch + 6);
        cairo_line_to(cr, cx + cw / 2 + 6, cy + ch);
        cairo_close_path(cr);
        cairo_fill(cr);
        const bool both = !marker.title.empty() && !marker.subtitle.empty();
        cairo_set_source_rgb(cr, 0.1, 0.1, 0.12);
        if (!marker.title.empty()) {
            DrawCalloutText(cr, marker.title, cx + 4, cy + (both ? 3 : 11), cw - 8, 14, true);
        }
        cairo_set_source_rgb(cr, 0.35, 0.35, 0.4);
        if (!marker.subtitle.empty()) {
            DrawCalloutText(cr, marker.subtitle, cx + 4, cy + (both ? 21 : 12), cw - 8, 12, false);
        }
    }
    cairo_restore(cr);
}

void Vun_MKMapView::ScrollBy(float dx, float dy) {
    const double w = GetWidth() > 0.0f ? GetWidth() : 1.0;
    const double h = GetHeight() > 0.0f ? GetHeight() : 1.0;
    // The centre moves against the drag, so the ground follows the finger: 32 points to the right
    // on a view 320 wide with a span of 0.01 take the centre 0.001 degrees west. The wrap below
    // then turns 181 into -179.
    double longitude = fCenterLongitude - dx / w * fLongitudeSpan;
    // Round the world east and west, not past the poles.
    longitude = std::remainder(longitude, 360.0);
    const double latitude = std::clamp(fCenterLatitude + dy / h * fLatitudeSpan, -90.0, 90.0);
    SetCenter(latitude, longitude);
}

void Vun_MKMapView::ZoomBy(double factor, float x, float y) {
    if (!(factor > 0.0) || !std::isfinite(factor)) {
        return;
    }
    double latitude, longitude;
    PointToCoordinate(x, y, latitude, longitude);
    static constexpr double kMinimumSpan = 1e-6;
    // The lower limit keeps the spans above zero for the divisions elsewhere. The new centre is
    // worked out from the clamped spans, so at a limit the map does not creep.
    const double latitudeSpan = std::clamp(fLatitudeSpan * factor, kMinimumSpan, 180.0);
    const double longitudeSpan = std::clamp(fLongitudeSpan * factor, kMinimumSpan, 360.0);
    // The centre moves so that the point keeps its coordinate.
    const double w = GetWidth() > 0.0f ? GetWidth() : 1.0;
    const double h = GetHeight() > 0.0f ? GetHeight() : 1.0;
    // Example: centre 0, span 0.01, point at three quarters of the width, so longitude 0.0025.
    // Halving the span gives a centre of 0.0025 - 0.25 * 0.005 = 0.00125, and the point still
    // shows 0.0025.
    SetRegion(std::clamp(latitude + (y / h - 0.5) * latitudeSpan, -90.0, 90.0),
              std::remainder(longitude - (x / w - 0.5) * longitudeSpan, 360.0), latitudeSpan, longitudeSpan);
}

void Vun_MKMapView::TrackTouch(const HostTouch& touch, float x, float y) {
    // fFingers holds the fingers that are down, with their recorded places. A touch whose start
    // was not seen here is not among them, and its moves and its end are ignored.
    const auto finger =
        std::find_if(fFingers.begin(), fFingers.end(), [&touch](const Finger& f) { return f.fId == touch.fId; });
    switch (touch.fPhase) {
    case kHostTouchBegan:
        if (finger == fFingers.end()) {
            fFingers.push_back({touch.fId, x, y});
        }
        // One finger may tap; a second one makes it a pinch.
        fTapPossible = fFingers.size() == 1;
        if (fTapPossible) {
            fTapX = x;
            fTapY = y;
            const AddressAnnotationWithCallout* marker = MarkerAt(x, y);
            // Remembers the id rather than a pointer, since the marker may be removed before the
            // finger lifts; 0 stands for the bare map.
            fTapMarker = marker ? marker->annotationId : 0;
        }
        break;
    case kHostTouchMoved:
    case kHostTouchStationary: {
        if (finger == fFingers.end()) {
            break;
        }
        float dx = x - finger->fX;
        float dy = y - finger->fY;
        const float fromTapX = x - fTapX;
        const float fromTapY = y - fTapY;
        // While the finger stays within kTapSlop of its start, nothing scrolls. Squares are
        // compared to spare the root. Beyond that distance, gestureRecognizerShouldBegin decides
        // whether the touch may still count as a tap.
        if (fTapPossible && fromTapX * fromTapX + fromTapY * fromTapY > kTapSlop * kTapSlop &&
            !gestureRecognizerShouldBegin(fTapMarker ? kMarkerTap : kMapTap)) {
            // No longer a tap: the drag scrolls from where it began.
            fTapPossible = false;
            // Small moves up to now were recorded but not scrolled, so the first scroll covers the
            // whole way from the start and the ground catches up with the finger.
            dx = fromTapX;
            dy = fromTapY;
        }
        if (fFingers.size() == 1) {
            finger->fX = x;
            finger->fY = y;
            if (!fTapPossible && fScrollEnabled) {
                ScrollBy(dx, dy);
            }
        } else if (fFingers.size() == 2) {
            const Finger& other = fFingers[finger == fFingers.begin() ? 1 : 0];
            const double before = std::hypot(finger->fX - other.fX, finger->fY - other.fY);
            const double after = std::hypot(x - other.fX, y - other.fY);
            finger->fX = x;
            finger->fY = y;
            // Fingers spread apart zoom in (smaller spans), about their
            // middle.
            if (fZoomEnabled && before > 1.0 && after > 1.0) {
                // Fingers going from 100 to 200 points apart give 0.5, which halves the spans.
                // Distances of a point or less are left out, as they would make the factor run
                // wild.
                ZoomBy(before / after, (x + other.fX) / 2.0f, (y + other.fY) / 2.0f);
            }
        }
        break;
    }
    case kHostTouchEnded:
    case kHostTouchCancelled: {
        if (finger == fFingers.end()) {
            break;
        }
        fFingers.erase(finger);
        // Worked out before fTapPossible is cleared. Only the lifting of the last finger counts; a
        // cancelled touch sends nothing. The tap is reported where the finger came down, not where
        // it left.
        const bool tapped = fTapPossible && fFingers.empty() && touch.fPhase == kHostTouchEnded;
        fTapPossible = false;
        if (!tapped || !owner) {
            break;
        }
        // A marker removed meanwhile makes it a tap on the map.
        if (fTapMarker && FindAnnotation(fTapMarker)) {
            owner->handleGestureForMapMarker(fTapMarker);
        } else {
            owner->handleGesture(fTapX, fTapY);
        }
        break;
    }
    default:
        break;
    }
}

bool Vun_MKMapView::TakeScroll(float x, float y, float scrollX, float scrollY) {
    // The wheel turned away from the user zooms in.
    if (fZoomEnabled) {
        // Each kWheelPointsPerZoom points of wheel travel double the spans, and as many the other
        // way halve them, about the given point.
        ZoomBy(std::exp2(scrollY / kWheelPointsPerZoom), x, y);
    }
    return true;
}

// ----------------------------------------------------------------------------
// Object

// Watches the location resource for the user's answer to the access request.
class IPhoneMapViewObject::AuthorizationObserver : public MKestroSensorObserver {
public:
    explicit AuthorizationObserver(IPhoneMapViewObject& map) : fMap(&map) {}
    void Forget() { fMap = nullptr; }
    void DidChangeAuthorizationStatus(int status) override {
        if (fMap) {
            fMap->DidChangeAuthorizationStatus(status);
        }
    }

private:
    IPhoneMapViewObject* fMap;
};

IPhoneMapViewObject::IPhoneMapViewObject(Vun_Allocator* allocator, const Rect& bounds,
                                         const MIPhoneNativePlatform& platform)
    : IPhoneNativeDisplayObject(allocator, bounds), fPlatform(platform) {}

IPhoneMapViewObject::~IPhoneMapViewObject() {
    StopObservingAuthorization();
    if (fMapView) {
        // The view is shared and may outlive this object; with owner cleared, TrackTouch drops its
        // taps instead of calling a dead object.
        fMapView->owner = nullptr;
    }
}

namespace {

bool LocationServicesEnabled() {
    return HostLocationManager::Shared().LocationServicesEnabled();
}

// Granted, and the machine's location services on.
bool LocationAuthorized() {
    return LocationServicesEnabled() &&
           HostLocationManager::Shared().GetAuthorizationStatus() > HostLocationManager::kDenied;
}

} // namespace

bool IPhoneMapViewObject::Initialize() {
    float x, y, width, height;
    GetViewFrame(x, y, width, height);
    fMapView = Vun_MKMapView::initWithFrame(x, y, width, height);
    fMapView->owner = this;
    if (HostGLView* host = GetHostView()) {
        host->AddSubview(fMapView.get());
    }
    SetView(fMapView);
    fMapView->SetRegion(37.47f, 122.12f, 0.01f, 0.01f);
    if (LocationAuthorized()) {
        fMapView->showsUserLocation = true;
    }
    // Lets a later permission switch the position on, unless the script turns isLocationUpdating
    // off before.
    fMapView->trackUserLocationAfterAuthorization = true;
    fMarkerCounter = 1;
    return true;
}

const MapGeocoder& IPhoneMapViewObject::Geocoder() const {
    if (!fGeocoder) {
        // Filled in before the search, so a missing places file leaves an empty table and is not
        // looked for again on the next request.
        fGeocoder.emplace();
        String path(fPlatform.GetPlatform().GetAllocator());
        fPlatform.GetPlatform().PathForFile("places.txt", MPlatform::kResourceDir, MPlatform::kTestFileExists, path);
        if (path.GetString()) {
            fGeocoder->Load(path.GetString());
        }
    }
    return *fGeocoder;
}

void IPhoneMapViewObject::askForUserLocationAuthorization() {
    KestroSystemResourceManager& manager = KestroSystemResourceManager::SharedInstance();
    StopObservingAuthorization();
    fAuthorizationObserver = std::make_shared<AuthorizationObserver>(*this);
    manager.AddObserver(fAuthorizationObserver, "Location");
    manager.RequestAuthorizationLocation();
    // A host that answers at once has done so before the observer joined.
    const int status = HostLocationManager::Shared().GetAuthorizationStatus();
    // The observer is already null when its callback came in the meantime; the answer is then not
    // handled twice.
    if (fAuthorizationObserver && status != HostLocationManager::kNotDetermined) {
        DidChangeAuthorizationStatus(status);
    }
}

// While the status is undetermined the watch goes on; any other status ends it, and only a grant
// changes what is shown.
void IPhoneMapViewObject::DidChangeAuthorizationStatus(int status) {
    if (status == HostLocationManager::kNotDetermined) {
        return;
    }
    if (status > HostLocationManager::kDenied && fMapView) {
        // Taken from the script's wish, so switching isLocationUpdating off while the request is
        // pending keeps the position hidden.
        fMapView->showsUserLocation = fMapView->trackUserLocationAfterAuthorization;
        fMapView->MarkChanged();
    }
    StopObservingAuthorization();
}

void IPhoneMapViewObject::StopObservingAuthorization() {
    // The local pointer keeps the observer alive to the end of the block, since this can run
    // inside the observer's own callback. With the member already empty, a second call does
    // nothing.
    if (std::shared_ptr<AuthorizationObserver> observer = std::move(fAuthorizationObserver)) {
        fAuthorizationObserver.reset();
        observer->Forget();
        KestroSystemResourceManager::SharedInstance().RemoveObserver(observer, "Location");
    }
}

bool IPhoneMapViewObject::IsUserLocationVisible() const {
    if (!fMapView->showsUserLocation) {
        return false;
    }
    const std::optional<HostLocation> location = HostLocationManager::Shared().GetLastKnownLocation();
    if (!location) {
        return false;
    }
    float x, y;
    fMapView->CoordinateToPoint(location->fLatitude, location->fLongitude, x, y);
    return x >= 0.0f && y >= 0.0f && x <= fMapView->GetWidth() && y <= fMapView->GetHeight();
}

void IPhoneMapViewObject::handleGesture(float x, float y) {
    fMapView->fSelectedId = 0;
    fMapView->MarkChanged();
    double latitude, longitude;
    fMapView->PointToCoordinate(x, y, latitude, longitude);
    DispatchEventWithTarget(MapLocationEvent(latitude, longitude));
}

void IPhoneMapViewObject::handleGestureForMapMarker(int annotationId) {
    const AddressAnnotationWithCallout* marker = fMapView->FindAnnotation(annotationId);
    if (!marker) {
        return;
    }
    fMapView->fSelectedId = annotationId;
    fMapView->MarkChanged();
    // The listener may remove the marker.
    std::shared_ptr<LuaResource> listener = marker->luaResourceForListener;
    // Copied before the event, like the listener: after a removal the marker pointer would dangle.
    const MapCoordinate coordinate = marker->coordinate;
    if (listener) {
        listener->DispatchEvent(MapMarkerEvent(annotationId, coordinate.latitude, coordinate.longitude));
    }
}

// Answers one table: either position fields or errorCode and errorMessage. Disabled services are
// tested before the permission, so they win when both stand in the way.
int IPhoneMapViewObject::GetUserLocation(lua_State* L) {
    IPhoneMapViewObject* object = Target(L);
    if (!object) {
        return 0;
    }
    lua_newtable(L);
    HostLocationManager& manager = HostLocationManager::Shared();
    const int status = manager.GetAuthorizationStatus();
    if (!manager.LocationServicesEnabled()) {
        lua_pushinteger(L, -1);
        lua_setfield(L, -2, "errorCode");
        lua_pushstring(L, "Location services are disabled.");
        lua_setfield(L, -2, "errorMessage");
        return 1;
    }
    if (status == HostLocationManager::kDenied) {
        lua_pushinteger(L, 2);
        lua_setfield(L, -2, "errorCode");
        lua_pushstring(L, "Location is denied by user.");
        lua_setfield(L, -2, "errorMessage");
        return 1;
    }
    // Denied has been dealt with above, so this covers the other statuses up to kRestricted. The
    // request is started, but this call still answers with the status read before it; the script
    // has to ask again later.
    if (status <= HostLocationManager::kRestricted) {
        object->askForUserLocationAuthorization();
        lua_pushinteger(L, status);
        lua_setfield(L, -2, "errorCode");
        lua_pushstring(L, "Pending user authorization.");
        lua_setfield(L, -2, "errorMessage");
        return 1;
    }
    // With permission but no position yet, the fields carry the defaults of an empty HostLocation
    // rather than an error.
    const HostLocation location = manager.GetLastKnownLocation().value_or(HostLocation());
    SetNumber(L, "latitude", location.fLatitude);
    SetNumber(L, "longitude", location.fLongitude);
    SetNumber(L, "altitude", location.fAltitude);
    SetNumber(L, "accuracy", location.fHorizontalAccuracy);
    SetNumber(L, "speed", location.fSpeed);
    // A date in single precision is off by up to a minute: the time keeps
    // its double.
    lua_pushnumber(L, location.fTimestamp);
    lua_setfield(L, -2, "time");
    lua_pushboolean(L, object->fMapView->showsUserLocation);
    lua_setfield(L, -2, "isUpdating");
    return 1;
}

int IPhoneMapViewObject::SetRegionMethod(lua_State* L) {
    if (IPhoneMapViewObject* object = Target(L)) {
        // Missing arguments read as 0, and SetRegion ignores a span of 0, so setRegion with two
        // numbers just moves the centre.
        object->fMapView->SetRegion(Single(L, 2), Single(L, 3), Single(L, 4), Single(L, 5));
    }
    return 0;
}

int IPhoneMapViewObject::SetCenterMethod(lua_State* L) {
    if (IPhoneMapViewObject* object = Target(L)) {
        object->fMapView->SetCenter(Single(L, 2), Single(L, 3));
    }
    return 0;
}

int IPhoneMapViewObject::RequestLocation(lua_State* L) {
    IPhoneMapViewObject* object = Target(L);
    if (!object) {
        return 0;
    }
    // The listener is checked before the address, and both before the listener and the request
    // text are allocated, as a Lua error leaves the function without coming back.
    if (!Lua::IsListener(L, 3, MapLocationEvent::kName)) {
        char message[128];
        std::snprintf(message, sizeof(message), "A function, or an object able to respond to %s, is expected",
                      MapLocationEvent::kName);
        return luaL_argerror(L, 3, message);
    }
    const char* address = luaL_checkstring(L, 2);
    LuaContext* context = LuaContext::GetContext(L);
    if (!context) {
        return 0;
    }
    auto listener = std::make_shared<LuaResource>(context->GetStateHandle(), 3);
    std::string request(address);
    const MapPlace* place = object->Geocoder().Find(request);
    const bool found = place != nullptr;
    // The closure takes copies of the result and not the place or the map object, either of which
    // could be gone when it runs.
    const double latitude = found ? place->fLatitude : 0.0;
    const double longitude = found ? place->fLongitude : 0.0;
    // The answer comes later, on the main queue, as from a geocoding service.
    object->fPlatform.GetHost().GetRunLoop().Post(
        [listener, request, found, latitude, longitude]() {
            if (found) {
                listener->DispatchEvent(MapLocationEvent(request.c_str(), latitude, longitude));
            } else {
                listener->DispatchEvent(MapLocationEvent(kNoLocationMessage, kGeocodeFoundNoResult, request.c_str(),
                                                         MapLocationEvent::kRequestType));
            }
        });
    return 0;
}

int IPhoneMapViewObject::GetAddressLocation(lua_State* L) {
    IPhoneMapViewObject* object = Target(L);
    if (!object) {
        return 0;
    }
    Vun_LogPrintf("WARNING: getAddressLocation is deprecated. Use requestLocation instead.\n");
    // The table answers at once: nothing to wait for.
    const char* address = lua_tostring(L, 2);
    const MapPlace* place = address ? object->Geocoder().Find(address) : nullptr;
    lua_pushnumber(L, place ? static_cast<float>(place->fLatitude) : 0.0);
    lua_pushnumber(L, place ? static_cast<float>(place->fLongitude) : 0.0);
    return 2;
}

// Takes the map, latitude, longitude and an optional table of options. Returns the new marker's
// id, or nil and a message when the image file cannot be found; a file that is found but cannot be
// decoded still gives a marker, drawn as a pin.
int IPhoneMapViewObject::AddMarker(lua_State* L) {
    IPhoneMapViewObject* object = Target(L);
    if (!object) {
        return 0;
    }
    AddressAnnotationWithCallout marker;
    marker.coordinate.latitude = Single(L, 2);
    marker.coordinate.longitude = Single(L, 3);
    std::string imagePath;
    if (lua_istable(L, 4)) {
        lua_getfield(L, 4, "title");
        if (lua_type(L, -1) == LUA_TSTRING) {
            marker.title = lua_tostring(L, -1);
        }
        lua_getfield(L, 4, "subtitle");
        if (lua_type(L, -1) == LUA_TSTRING) {
            marker.subtitle = lua_tostring(L, -1);
        }
        lua_pop(L, 2);
        lua_getfield(L, 4, "imageFile");
        const char* filename = nullptr;
        int baseDir = MPlatform::kResourceDir;
        bool hasImage = false;
        if (lua_type(L, -1) == LUA_TSTRING) {
            filename = lua_tostring(L, -1);
            hasImage = true;
        } else if (lua_istable(L, -1)) {
            hasImage = true;
            lua_getfield(L, -1, "filename");
            filename = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
            lua_getfield(L, -2, "baseDir");
            if (lua_islightuserdata(L, -1)) {
                baseDir = static_cast<int>(reinterpret_cast<intptr_t>(lua_touserdata(L, -1)));
            }
            // Only baseDir is popped. filename points into a Lua string, which has to stay on the
            // stack until the path has been looked up.
            lua_pop(L, 1);
        }
        if (hasImage) {
            String path(object->fPlatform.GetPlatform().GetAllocator());
            if (filename) {
                // The content scale's variant of the image when there is one.
                String suffixed(object->fPlatform.GetPlatform().GetAllocator());
                Runtime* runtime = LuaContext::GetRuntime(L);
                const bool hasVariant = runtime && runtime->FindSuffixedImageFile(filename, baseDir, suffixed) &&
                                        suffixed.GetString();
                object->fPlatform.GetPlatform().PathForFile(hasVariant ? suffixed.GetString() : filename, baseDir,
                                              MPlatform::kTestFileExists, path);
            }
            // Also reached when the imageFile table has no filename. Nothing has been added and no
            // id used up at this point.
            if (!path.GetString()) {
                Vun_LogPrintf("%s\n", kInvalidImageMessage);
                lua_settop(L, 0);
                lua_pushnil(L);
                lua_pushstring(L, kInvalidImageMessage);
                return 2;
            }
            imagePath = path.GetString();
        }
        lua_settop(L, 4);
        lua_getfield(L, 4, "listener");
        LuaContext* context = LuaContext::GetContext(L);
        if (context && Lua::IsListener(L, -1, MapMarkerEvent::kName)) {
            marker.luaResourceForListener = std::make_shared<LuaResource>(context->GetStateHandle(), lua_gettop(L));
        }
        lua_pop(L, 1);
    }
    marker.annotationView = std::make_shared<MapAnnotationView>(imagePath);
    // The counter only goes up, and removing markers does not lower it, so an old id does not
    // reach a newer marker.
    marker.annotationId = object->fMarkerCounter++;
    const int id = marker.annotationId;
    object->fMapView->fAnnotations.push_back(std::move(marker));
    object->fMapView->MarkChanged();
    lua_pushinteger(L, id);
    return 1;
}

int IPhoneMapViewObject::RemoveMarker(lua_State* L) {
    IPhoneMapViewObject* object = Target(L);
    if (!object || !lua_isnumber(L, lua_gettop(L))) {
        return 0;
    }
    const int id = static_cast<int>(lua_tonumber(L, lua_gettop(L)));
    auto& annotations = object->fMapView->fAnnotations;
    for (auto it = annotations.begin(); it != annotations.end(); ++it) {
        if (it->annotationId == id) {
            annotations.erase(it);
            object->fMapView->MarkChanged();
            break;
        }
    }
    return 0;
}

int IPhoneMapViewObject::RemoveAllMarkers(lua_State* L) {
    if (IPhoneMapViewObject* object = Target(L)) {
        // fSelectedId stays as it is; FindAnnotation no longer finds it, so the callout goes as
        // well.
        object->fMapView->fAnnotations.clear();
        object->fMapView->MarkChanged();
    }
    return 0;
}

int IPhoneMapViewObject::NearestAddress(lua_State* L) {
    IPhoneMapViewObject* object = Target(L);
    LuaContext* context = LuaContext::GetContext(L);
    if (!object || !context || !(lua_isfunction(L, 4) || lua_istable(L, 4))) {
        return 0;
    }
    auto listener = std::make_shared<LuaResource>(context->GetStateHandle(), 4);
    const MapPlace* found = object->Geocoder().Nearest(Single(L, 2), Single(L, 3));
    std::optional<MapPlace> place;
    if (found) {
        // A full copy, since the pointer leads into the geocoder, which belongs to the map and may
        // be gone when the closure runs.
        place = *found;
    }
    object->fPlatform.GetHost().GetRunLoop().Post([listener, place]() {
        if (!place) {
            listener->DispatchEvent(MapAddressEvent(kNoAddressMessage, kGeocodeFoundNoResult));
            return;
        }
        // The nine fields keep the order of the file: f[0] is the fourth cell of a line and f[8]
        // the twelfth.
        const std::string* f = place->fFields;
        listener->DispatchEvent(MapAddressEvent(f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(),
                                                f[5].c_str(), f[6].c_str(), f[7].c_str(), f[8].c_str()));
    });
    return 0;
}

// Looks a key up among the methods, then among the map's own properties, and last in the base
// class. The result is the number of values pushed, 0 without a view or a key.
int IPhoneMapViewObject::ValueForKey(lua_State* L, const char* key) const {
    if (!fMapView || !key) {
        return 0;
    }
    static const struct {
        const char* name;
        lua_CFunction function;
    } kMethods[] = {{"getUserLocation", GetUserLocation},
                    {"setRegion", SetRegionMethod},
                    {"setCenter", SetCenterMethod},
                    {"requestLocation", RequestLocation},
                    {"getAddressLocation", GetAddressLocation},
                    {"addMarker", AddMarker},
                    {"removeMarker", RemoveMarker},
                    {"removeAllMarkers", RemoveAllMarkers},
                    {"nearestAddress", NearestAddress}};
    for (const auto& method : kMethods) {
        if (IsKey(key, method.name)) {
            lua_pushcfunction(L, method.function);
            return 1;
        }
    }
    if (IsKey(key, "mapType")) {
        static const char* const kTypes[] = {"standard", "satellite", "hybrid"};
        lua_pushstring(L, kTypes[fMapView->fMapType >= 0 && fMapView->fMapType < 3 ? fMapView->fMapType : 0]);
        return 1;
    }
    if (IsKey(key, "isZoomEnabled")) {
        lua_pushboolean(L, fMapView->fZoomEnabled);
        return 1;
    }
    if (IsKey(key, "isScrollEnabled")) {
        lua_pushboolean(L, fMapView->fScrollEnabled);
        return 1;
    }
    if (IsKey(key, "isLocationUpdating")) {
        lua_pushboolean(L, fMapView->showsUserLocation);
        return 1;
    }
    if (IsKey(key, "isLocationVisible")) {
        lua_pushboolean(L, IsUserLocationVisible());
        return 1;
    }
    return IPhoneNativeDisplayObject::ValueForKey(L, key);
}

// Answers true for a key it knows, even when the value is of the wrong type and ignored, as with a
// mapType that is no string. Other keys go to the base class.
bool IPhoneMapViewObject::SetValueForKey(lua_State* L, const char* key, int valueIndex) {
    if (!fMapView || !key) {
        return false;
    }
    if (IsKey(key, "mapType")) {
        if (lua_type(L, valueIndex) == LUA_TSTRING) {
            const char* name = lua_tostring(L, valueIndex);
            fMapView->fMapType = IsKey(name, "satellite") ? 1 : (IsKey(name, "hybrid") ? 2 : 0);
            fMapView->MarkChanged();
        }
        return true;
    }
    if (IsKey(key, "isZoomEnabled")) {
        fMapView->fZoomEnabled = lua_toboolean(L, valueIndex) != 0;
        return true;
    }
    if (IsKey(key, "isScrollEnabled")) {
        fMapView->fScrollEnabled = lua_toboolean(L, valueIndex) != 0;
        return true;
    }
    if (IsKey(key, "isLocationUpdating")) {
        const bool updating = lua_toboolean(L, valueIndex) != 0;
        // Stored first, because an answer that is already there makes
        // askForUserLocationAuthorization read it at once.
        fMapView->trackUserLocationAfterAuthorization = updating;
        if (updating) {
            askForUserLocationAuthorization();
        }
        // Without permission only the wish above is kept; with it the position appears or vanishes
        // right away.
        if (LocationAuthorized()) {
            fMapView->showsUserLocation = updating;
        }
        fMapView->MarkChanged();
        return true;
    }
    return IPhoneNativeDisplayObject::SetValueForKey(L, key, valueIndex);
}

} // namespace Vun
