/*
 * Provides a map view for Lua: a plain painted ground with a grid and pins, and a geocoder that
 * reads its places from a text file. The view converts between points and coordinates and sends
 * touches to its owner object, which turns them into map or marker events. Lua reaches the object
 * through ValueForKey and SetValueForKey; the methods handed out there find the object again
 * through Target. Address lookups are worked out at once, but their events are posted to the
 * host's run loop with copies of the data they need.
 */
#include "Vun_IPhoneMapViewObject.h"

#include "Vun_HostRunLoop.h"
#include "Vun_HostSensors.h"
#include "Vun_HostView.h"
#include "Vun_IPhonePlatform.h"
#include "Vun_Log.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaProxy.h"
#include "Vun_LuaResource.h"
#include "Vun_MHost.h"
#include "Vun_ServiceEvent.h"
#include "Vun_String.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cairo.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

std::string Trim(const std::string& text) {
    // The carriage return is cut too, so files with Windows line ends parse the same; getline
    // removes just the newline.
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
    // The whole text has to be a number within the range, so "12x", "inf" and an empty cell are
    // refused. The value may have been overwritten even when the result is false.
    return end && *end == '\0' && std::isfinite(value) && value >= low && value <= high;
}

// Coordinates and spans are single precision before use.
double Single(lua_State* L, int index) {
    return static_cast<double>(static_cast<float>(lua_tonumber(L, index)));
}

// Finds the map object behind the first Lua argument. Null means it is no table, is another kind
// of object or has no view, and the Lua methods below then return no values rather than raise an
// error.
IPhoneMapViewObject* Target(lua_State* L) {
    if (!lua_istable(L, 1)) {
        return nullptr;
    }
    auto* object = dynamic_cast<IPhoneMapViewObject*>(LuaProxy::GetProxyableObject(L, 1));
    return object && object->GetMapView() ? object : nullptr;
}

void SetNumber(lua_State* L, const char* key, double value) {
    // Expects the table on top of the stack; after the push it sits at -2. The value is rounded to
    // single precision.
    lua_pushnumber(L, static_cast<float>(value));
    lua_setfield(L, -2, key);
}

} // namespace

// ----------------------------------------------------------------------------
// Geocoder

void MapGeocoder::Parse(const std::string& text) {
    // Replaces the earlier places, so pointers from Find or Nearest do not survive a new Parse. A
    // line holds a name, a latitude, a longitude and nine address fields, divided by bars.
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
        // Gathers up to 13 cells although 12 are wanted: a thirteenth proves the line too long, so
        // it is refused below and not silently cut.
        while (cells.size() < 13) {
            const size_t bar = trimmed.find('|', start);
            cells.push_back(Trim(trimmed.substr(start, bar == std::string::npos ? std::string::npos : bar - start)));
            if (bar == std::string::npos) {
                break;
            }
            start = bar + 1;
        }
        MapPlace place;
        // A bad line is skipped without ending the parse. Address fields may be empty, but the
        // name may not.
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
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    // Reads at most kMaxFileSize bytes and then shrinks the text to what was read. A longer file
    // is cut there, possibly in the middle of a line.
    std::string text(kMaxFileSize, '\0');
    file.read(&text[0], static_cast<std::streamsize>(kMaxFileSize));
    text.resize(static_cast<size_t>(file.gcount()));
    Parse(text);
    // True says that the file could be opened, not that it held a usable place.
    return true;
}

const MapPlace* MapGeocoder::Find(const std::string& address) const {
    // Compares whole names without regard to case or outer blanks: " paris " finds "Paris" but not
    // "Paris, France". The first match in file order wins.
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
    // Starting from the limit leaves out places farther away than that. Since the test below
    // accepts equality, a place exactly at the limit counts, and of two equally near places the
    // later one wins.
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
// Map view

void Vun_MKMapView::SetRegion(double latitude, double longitude, double latitudeSpan, double longitudeSpan) {
    fCenterLatitude = latitude;
    fCenterLongitude = longitude;
    // A zero, negative, infinite or NaN span leaves the old one in place. This keeps zero out of
    // the divisions in CoordinateToPoint.
    if (latitudeSpan > 0.0 && std::isfinite(latitudeSpan)) {
        fLatitudeSpan = latitudeSpan;
    }
    if (longitudeSpan > 0.0 && std::isfinite(longitudeSpan)) {
        fLongitudeSpan = longitudeSpan;
    }
    Changed();
}

void Vun_MKMapView::SetCenter(double latitude, double longitude) {
    // The spans stay as they are, so the zoom is kept.
    fCenterLatitude = latitude;
    fCenterLongitude = longitude;
    Changed();
}

void Vun_MKMapView::PointToCoordinate(float x, float y, double& latitude, double& longitude) const {
    // A view without a size counts as one unit wide and high, which avoids a division by zero.
    const double w = GetWidth() > 0.0f ? GetWidth() : 1.0;
    const double h = GetHeight() > 0.0f ? GetHeight() : 1.0;
    // The centre of the view is the centre of the region. With a width of 320 and a span of 0.01,
    // x = 240 gives 240 / 320 - 0.5 = 0.25, so the longitude is 0.0025 above the centre.
    longitude = fCenterLongitude + (x / w - 0.5) * fLongitudeSpan;
    // Subtracted because y grows downwards while latitude grows upwards.
    latitude = fCenterLatitude - (y / h - 0.5) * fLatitudeSpan;
}

void Vun_MKMapView::CoordinateToPoint(double latitude, double longitude, float& x, float& y) const {
    // The reverse of PointToCoordinate: an offset of 0.0025 in a span of 0.01 gives 0.75, which is
    // x = 240 in a width of 320. The result may lie outside the view.
    x = static_cast<float>(((longitude - fCenterLongitude) / fLongitudeSpan + 0.5) * GetWidth());
    y = static_cast<float>((0.5 - (latitude - fCenterLatitude) / fLatitudeSpan) * GetHeight());
}

const MapAnnotation* Vun_MKMapView::MarkerAt(float x, float y) const {
    // Goes backwards because Paint draws later markers over earlier ones; the one on top should
    // get the touch.
    for (auto it = fAnnotations.rbegin(); it != fAnnotations.rend(); ++it) {
        float mx, my;
        CoordinateToPoint(it->fLatitude, it->fLongitude, mx, my);
        // The pin stands above its coordinate.
        const float dx = x - mx;
        const float dy = y - (my - kMarkerRadius);
        if (dx * dx + dy * dy <= kMarkerRadius * kMarkerRadius) {
            return &*it;
        }
    }
    return nullptr;
}

void Vun_MKMapView::Paint(cairo_t* cr, float scale) const {
    cairo_save(cr);
    // From here on the drawing uses view units, whatever the pixel scale of the surface.
    cairo_scale(cr, scale, scale);
    const double w = GetWidth();
    const double h = GetHeight();
    static const double kGround[3][3] = {{0.93, 0.92, 0.88}, {0.20, 0.30, 0.22}, {0.45, 0.50, 0.40}};
    // A type outside 0 to 2 is painted like type 0.
    const double* ground = kGround[fMapType >= 0 && fMapType < 3 ? fMapType : 0];
    cairo_set_source_rgb(cr, ground[0], ground[1], ground[2]);
    cairo_rectangle(cr, 0, 0, w, h);
    cairo_fill(cr);
    cairo_set_source_rgba(cr, 0.5, 0.5, 0.5, 0.6);
    cairo_set_line_width(cr, 1.0);
    // The half-unit offset centres a line of width 1 on a pixel column, so at scale 1 it is not
    // smeared over two.
    for (double x = 0.5; x < w; x += 32.0) {
        cairo_move_to(cr, x, 0);
        cairo_line_to(cr, x, h);
    }
    for (double y = 0.5; y < h; y += 32.0) {
        cairo_move_to(cr, 0, y);
        cairo_line_to(cr, w, y);
    }
    cairo_stroke(cr);
    for (const MapAnnotation& marker : fAnnotations) {
        float x, y;
        CoordinateToPoint(marker.fLatitude, marker.fLongitude, x, y);
        cairo_set_source_rgb(cr, 0.85, 0.1, 0.1);
        cairo_move_to(cr, x, y);
        cairo_line_to(cr, x, y - kMarkerRadius);
        cairo_stroke(cr);
        // The selected marker gets a larger head, 7 against 5. The touch circle in MarkerAt has
        // the same centre but uses kMarkerRadius for both.
        cairo_arc(cr, x, y - kMarkerRadius, marker.fId == fSelectedId ? 7.0 : 5.0, 0, 2 * M_PI);
        cairo_fill(cr);
    }
    cairo_restore(cr);
}

void Vun_MKMapView::TouchBegan(float x, float y) {
    // The owner clears this pointer when it is destroyed, and the shared view may live on after
    // it.
    if (!fOwner) {
        return;
    }
    // A marker takes the touch before the map does, so one touch gives either a marker event or a
    // location event.
    if (const MapAnnotation* marker = MarkerAt(x, y)) {
        fOwner->HandleGestureForMapMarker(marker->fId);
    } else {
        fOwner->HandleGesture(x, y);
    }
}

// ----------------------------------------------------------------------------
// Object

IPhoneMapViewObject::IPhoneMapViewObject(Vun_Allocator* allocator, const Rect& bounds,
                                         const IPhonePlatformBase& platform)
    : IPhoneNativeDisplayObject(allocator, bounds), fPlatform(platform) {}

IPhoneMapViewObject::~IPhoneMapViewObject() {
    if (fMapView) {
        // The view may still be held elsewhere, so it must not keep a pointer to this object.
        fMapView->fOwner = nullptr;
    }
}

bool IPhoneMapViewObject::Initialize() {
    float x, y, width, height;
    GetViewFrame(x, y, width, height);
    fMapView = std::make_shared<Vun_MKMapView>(x, y, width, height);
    // Set before the view joins the host, so that a touch finds its owner from the start.
    fMapView->fOwner = this;
    if (HostGLView* host = GetHostView()) {
        host->AddSubview(fMapView.get());
    }
    SetView(fMapView);
    fMapView->SetRegion(37.47f, 122.12f, 0.01f, 0.01f);
    const int status = HostLocationManager::Shared().GetAuthorizationStatus();
    // Statuses above kDenied are treated as granted here and in the methods below, which relies on
    // the order of the values.
    if (status > HostLocationManager::kDenied) {
        fMapView->fShowsUserLocation = true;
    }
    fMapView->fTrackUserLocationAfterAuthorization = true;
    // Marker numbers start at 1, which leaves 0 in fSelectedId free to mean that none is selected.
    fMarkerCounter = 1;
    return true;
}

const MapGeocoder& IPhoneMapViewObject::Geocoder() const {
    // Loaded on first use. The geocoder is created before the file is looked for, so a missing
    // places.txt leaves an empty one and is not searched for again.
    if (!fGeocoder) {
        fGeocoder.emplace();
        String path(fPlatform.GetAllocator());
        fPlatform.PathForFile("places.txt", MPlatform::kResourceDir, MPlatform::kTestFileExists, path);
        if (path.GetString()) {
            fGeocoder->Load(path.GetString());
        }
    }
    return *fGeocoder;
}

// Location services are always on here; the host answers the request at once
// (a desktop has nobody to ask), so the map shows the user's location as
// soon as it was asked to.
void IPhoneMapViewObject::AskForUserLocationAuthorization() {
    HostLocationManager& manager = HostLocationManager::Shared();
    manager.RequestWhenInUseAuthorization();
    if (manager.GetAuthorizationStatus() > HostLocationManager::kDenied) {
        // Takes the wish stored by the isLocationUpdating property; if that was switched off,
        // being authorized does not turn the display on.
        fMapView->fShowsUserLocation = fMapView->fTrackUserLocationAfterAuthorization;
    }
}

bool IPhoneMapViewObject::IsUserLocationVisible() const {
    if (!fMapView->fShowsUserLocation) {
        return false;
    }
    const std::optional<HostLocation> location = HostLocationManager::Shared().GetLastKnownLocation();
    if (!location) {
        return false;
    }
    float x, y;
    fMapView->CoordinateToPoint(location->fLatitude, location->fLongitude, x, y);
    // The location counts as visible on the edges too, so x = 320 still passes in a view 320 wide.
    return x >= 0.0f && y >= 0.0f && x <= fMapView->GetWidth() && y <= fMapView->GetHeight();
}

void IPhoneMapViewObject::HandleGesture(float x, float y) {
    // Touching the bare map drops the selection before the listeners hear of it, so they already
    // see the new state.
    fMapView->fSelectedId = 0;
    fMapView->MarkChanged();
    double latitude, longitude;
    fMapView->PointToCoordinate(x, y, latitude, longitude);
    DispatchEventWithTarget(MapLocationEvent(latitude, longitude));
}

void IPhoneMapViewObject::HandleGestureForMapMarker(int markerId) {
    for (const MapAnnotation& marker : fMapView->fAnnotations) {
        if (marker.fId == markerId) {
            fMapView->fSelectedId = markerId;
            fMapView->MarkChanged();
            // The listener may remove the marker.
            std::shared_ptr<LuaResource> listener = marker.fListener;
            if (listener) {
                listener->DispatchEvent(MapMarkerEvent(markerId, marker.fLatitude, marker.fLongitude));
            }
            // Leaves the loop at once, because after the event the list may have changed and
            // neither the marker nor the iteration can be relied on.
            return;
        }
    }
}

int IPhoneMapViewObject::GetUserLocation(lua_State* L) {
    IPhoneMapViewObject* object = Target(L);
    if (!object) {
        return 0;
    }
    lua_newtable(L);
    HostLocationManager& manager = HostLocationManager::Shared();
    const int status = manager.GetAuthorizationStatus();
    // The table carries either a location or an errorCode with an errorMessage, so a caller has to
    // check for errorCode first.
    if (status == HostLocationManager::kDenied) {
        lua_pushinteger(L, 2);
        lua_setfield(L, -2, "errorCode");
        lua_pushstring(L, "Location is denied by user.");
        lua_setfield(L, -2, "errorMessage");
        return 1;
    }
    if (status <= HostLocationManager::kRestricted) {
        // Asks for permission but still reports the status read before asking. Even if the answer
        // comes at once, the location is first returned by the next call.
        object->AskForUserLocationAuthorization();
        lua_pushinteger(L, status);
        lua_setfield(L, -2, "errorCode");
        lua_pushstring(L, "Pending user authorization.");
        lua_setfield(L, -2, "errorMessage");
        return 1;
    }
    // With no known location the fields come from a default HostLocation, and no error is set.
    const HostLocation location = manager.GetLastKnownLocation().value_or(HostLocation());
    SetNumber(L, "latitude", location.fLatitude);
    SetNumber(L, "longitude", location.fLongitude);
    SetNumber(L, "altitude", location.fAltitude);
    SetNumber(L, "accuracy", location.fHorizontalAccuracy);
    SetNumber(L, "speed", location.fSpeed);
    SetNumber(L, "time", location.fTimestamp);
    lua_pushboolean(L, object->fMapView->fShowsUserLocation);
    lua_setfield(L, -2, "isUpdating");
    return 1;
}

int IPhoneMapViewObject::SetRegionMethod(lua_State* L) {
    if (IPhoneMapViewObject* object = Target(L)) {
        // Missing arguments read as 0, and SetRegion ignores spans of 0, so a call with just a
        // latitude and a longitude moves the centre and keeps the zoom.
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
    // A wrong listener raises a Lua error, whereas nearestAddress quietly returns nothing for one.
    if (!Lua::IsListener(L, 3, MapLocationEvent::kName)) {
        const std::string message = "A function, or an object able to respond to " +
                                    std::string(MapLocationEvent::kName) + ", is expected";
        return luaL_argerror(L, 3, message.c_str());
    }
    const char* address = luaL_checkstring(L, 2);
    LuaContext* context = LuaContext::GetContext(L);
    if (!context) {
        return 0;
    }
    // Shared, so that the posted function keeps the listener until the event has been sent, even
    // if the script drops it first.
    auto listener = std::make_shared<LuaResource>(context->GetStateHandle(), 3);
    // Lua may free its own string before the posted function runs, so the text is copied.
    std::string request(address);
    const MapPlace* place = object->Geocoder().Find(request);
    const bool found = place != nullptr;
    // The coordinates are copied out as well: the place belongs to this object's geocoder, and the
    // object may be gone by then.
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
    // An unknown or missing address gives 0, 0, which a caller cannot tell from a place at those
    // coordinates.
    lua_pushnumber(L, place ? static_cast<float>(place->fLatitude) : 0.0);
    lua_pushnumber(L, place ? static_cast<float>(place->fLongitude) : 0.0);
    return 2;
}

int IPhoneMapViewObject::AddMarker(lua_State* L) {
    IPhoneMapViewObject* object = Target(L);
    if (!object) {
        return 0;
    }
    MapAnnotation marker;
    marker.fLatitude = Single(L, 2);
    marker.fLongitude = Single(L, 3);
    if (lua_istable(L, 4)) {
        lua_getfield(L, 4, "title");
        // The exact type is tested because lua_tostring would also turn a number into text, and
        // would change it on the stack.
        if (lua_type(L, -1) == LUA_TSTRING) {
            marker.fTitle = lua_tostring(L, -1);
        }
        lua_getfield(L, 4, "subtitle");
        if (lua_type(L, -1) == LUA_TSTRING) {
            marker.fSubtitle = lua_tostring(L, -1);
        }
        lua_pop(L, 2);
        lua_getfield(L, 4, "imageFile");
        const char* filename = nullptr;
        int baseDir = MPlatform::kResourceDir;
        bool hasImage = false;
        // The image is given either as a file name in the resource directory or as a table with
        // filename and baseDir.
        if (lua_type(L, -1) == LUA_TSTRING) {
            filename = lua_tostring(L, -1);
            hasImage = true;
        } else if (lua_istable(L, -1)) {
            hasImage = true;
            lua_getfield(L, -1, "filename");
            filename = lua_type(L, -1) == LUA_TSTRING ? lua_tostring(L, -1) : nullptr;
            lua_getfield(L, -2, "baseDir");
            if (lua_islightuserdata(L, -1)) {
                // The directory number travels as the pointer value of a light userdata; it is
                // never used as an address.
                baseDir = static_cast<int>(reinterpret_cast<intptr_t>(lua_touserdata(L, -1)));
            }
            // Removes baseDir alone. The file name stays on the stack, which keeps its characters
            // valid until PathForFile has used them.
            lua_pop(L, 1);
        }
        if (hasImage) {
            String path(object->fPlatform.GetAllocator());
            if (filename) {
                object->fPlatform.PathForFile(filename, baseDir, MPlatform::kTestFileExists, path);
            }
            // A table without a file name ends here too. The script gets nil and a message, and
            // neither a marker nor a number is used up.
            if (!path.GetString()) {
                Vun_LogPrintf("%s\n", kInvalidImageMessage);
                lua_settop(L, 0);
                lua_pushnil(L);
                lua_pushstring(L, kInvalidImageMessage);
                return 2;
            }
            marker.fImagePath = path.GetString();
        }
        // Drops whatever the image branch left behind, so the listener pushed next sits at index
        // 5, the absolute index that LuaResource receives.
        lua_settop(L, 4);
        lua_getfield(L, 4, "listener");
        LuaContext* context = LuaContext::GetContext(L);
        if (context && Lua::IsListener(L, -1, MapMarkerEvent::kName)) {
            marker.fListener = std::make_shared<LuaResource>(context->GetStateHandle(), lua_gettop(L));
        }
        lua_pop(L, 1);
    }
    // The counter just goes up, so a number is not given out again after its marker is removed.
    marker.fId = object->fMarkerCounter++;
    const int id = marker.fId;
    object->fMapView->fAnnotations.push_back(std::move(marker));
    object->fMapView->MarkChanged();
    lua_pushinteger(L, id);
    return 1;
}

int IPhoneMapViewObject::RemoveMarker(lua_State* L) {
    IPhoneMapViewObject* object = Target(L);
    // The number is taken from the last argument, not from a fixed place. A call without one finds
    // the object's own table there and does nothing.
    if (!object || !lua_isnumber(L, lua_gettop(L))) {
        return 0;
    }
    const int id = static_cast<int>(lua_tonumber(L, lua_gettop(L)));
    auto& annotations = object->fMapView->fAnnotations;
    for (auto it = annotations.begin(); it != annotations.end(); ++it) {
        if (it->fId == id) {
            annotations.erase(it);
            object->fMapView->MarkChanged();
            // Numbers are unique, so one match is enough; the erase has also made the iterator
            // unusable.
            break;
        }
    }
    return 0;
}

int IPhoneMapViewObject::RemoveAllMarkers(lua_State* L) {
    if (IPhoneMapViewObject* object = Target(L)) {
        // The selected number may stay behind, but since numbers are not reused it matches no
        // later marker.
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
    // A copy of the whole place, because the pointer leads into the geocoder of an object that may
    // be destroyed before the function runs.
    std::optional<MapPlace> place;
    if (found) {
        place = *found;
    }
    object->fPlatform.GetHost().GetRunLoop().Post([listener, place]() {
        if (!place) {
            listener->DispatchEvent(MapAddressEvent(kNoAddressMessage, kGeocodeFoundNoResult));
            return;
        }
        // The nine fields go out in the order of their cells in the file: the fourth cell of a
        // line is f[0] and the twelfth is f[8].
        const std::string* f = place->fFields;
        listener->DispatchEvent(MapAddressEvent(f[0].c_str(), f[1].c_str(), f[2].c_str(), f[3].c_str(), f[4].c_str(),
                                                f[5].c_str(), f[6].c_str(), f[7].c_str(), f[8].c_str()));
    });
    return 0;
}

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
    // Methods are tried first, then the properties, then the base class. The result is the number
    // of values pushed.
    for (const auto& method : kMethods) {
        if (IsKey(key, method.name)) {
            lua_pushcfunction(L, method.function);
            return 1;
        }
    }
    if (IsKey(key, "mapType")) {
        // The order has to match the numbers set in SetValueForKey and the ground colours in
        // Paint: 0 standard, 1 satellite, 2 hybrid.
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
        lua_pushboolean(L, fMapView->fShowsUserLocation);
        return 1;
    }
    if (IsKey(key, "isLocationVisible")) {
        lua_pushboolean(L, IsUserLocationVisible());
        return 1;
    }
    return IPhoneNativeDisplayObject::ValueForKey(L, key);
}

bool IPhoneMapViewObject::SetValueForKey(lua_State* L, const char* key, int valueIndex) {
    if (!fMapView || !key) {
        return false;
    }
    if (IsKey(key, "mapType")) {
        // A value that is not a string changes nothing, yet the key still counts as handled. An
        // unknown name selects the standard map.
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
        // Has to be stored before the request below, which copies this flag into
        // fShowsUserLocation.
        fMapView->fTrackUserLocationAfterAuthorization = updating;
        if (updating) {
            AskForUserLocationAuthorization();
        }
        // Without permission the display flag stays as it was and just the wish is kept. With
        // permission this is also where updating is switched off.
        if (HostLocationManager::Shared().GetAuthorizationStatus() > HostLocationManager::kDenied) {
            fMapView->fShowsUserLocation = updating;
        }
        return true;
    }
    return IPhoneNativeDisplayObject::SetValueForKey(L, key, valueIndex);
}

} // namespace Vun
