// The map of native.newMapView: IPhoneMapViewObject over a Vun_MKMapView.
// The map is a model of our own (region, type, interaction flags, markers,
// the user's location from the host's location source); there are no map
// tiles, the view paints a plain grid with its markers. Addresses resolve
// through a geocoder over the game's place table ("places.txt").
#pragma once

#include "Vun_HostNativeView.h"
#include "Vun_IPhoneNativeDisplayObject.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _cairo_surface cairo_surface_t;

namespace Vun {

class LuaResource;
class MIPhoneNativePlatform;

// One row of the place table.
struct MapPlace {
    std::string fName;
    double fLatitude = 0.0;
    double fLongitude = 0.0;
    // street, streetDetail, city, cityDetail, region, regionDetail,
    // postalCode, country, countryCode
    std::string fFields[9];
};

// The game's places: lines "name|latitude|longitude|street|streetDetail|
// city|cityDetail|region|regionDetail|postalCode|country|countryCode";
// empty lines and lines starting with '#' are skipped, and so is every row
// that is not of that form. Only the first rows of a file of bounded size
// are read.
class MapGeocoder {
public:
    static constexpr size_t kMaxFileSize = 1 << 20;
    static constexpr size_t kMaxPlaces = 10000;
    // Places further than this from every row have no address.
    static constexpr double kMaxAddressDistance = 50000.0;

    void Parse(const std::string& text);
    bool Load(const std::string& path);
    // The first place whose name equals the address, ignoring case and the
    // spaces around it.
    const MapPlace* Find(const std::string& address) const;
    const MapPlace* Nearest(double latitude, double longitude) const;
    size_t GetCount() const { return fPlaces.size(); }

private:
    std::vector<MapPlace> fPlaces;
};

// What a marker shows: its image, drawn with its bottom edge on the
// coordinate (the reuse identifier is the image's path), or a pin (reuse
// identifier ""). A marker with a title or subtitle shows them in a callout
// above it while it is selected.
class MapAnnotationView {
public:
    // An image that does not decode shows as a pin.
    explicit MapAnnotationView(const std::string& imagePath);
    ~MapAnnotationView();
    MapAnnotationView(const MapAnnotationView&) = delete;
    MapAnnotationView& operator=(const MapAnnotationView&) = delete;

    const std::string& GetReuseIdentifier() const { return fReuseIdentifier; }
    bool HasImage() const { return fImage != nullptr; }
    cairo_surface_t* GetImage() const { return fImage; }
    float GetImageWidth() const { return fImageWidth; }
    float GetImageHeight() const { return fImageHeight; }
    // From the coordinate to the centre of what is drawn.
    float GetCenterOffsetY() const { return fCenterOffsetY; }
    bool CanShowCallout() const { return true; }

    // Images larger than this on either side are not drawn.
    static constexpr uint32_t kMaxImageSide = 1024;

private:
    std::string fReuseIdentifier;
    cairo_surface_t* fImage = nullptr;
    float fImageWidth = 0.0f;
    float fImageHeight = 0.0f;
    float fCenterOffsetY = 0.0f;
};

struct MapCoordinate {
    double latitude = 0.0;
    double longitude = 0.0;
};

// A marker of the map.
struct AddressAnnotationWithCallout {
    MapCoordinate coordinate;
    std::string title;
    std::string subtitle;
    int annotationId = 0;
    // The marker's "mapMarker" listener; released with the marker.
    std::shared_ptr<LuaResource> luaResourceForListener;
    std::shared_ptr<const MapAnnotationView> annotationView;
};

class IPhoneMapViewObject;

class Vun_MKMapView : public HostNativeView {
public:
    static constexpr float kMarkerRadius = 12.0f;

    // A map of that frame, without an owner yet.
    static std::shared_ptr<Vun_MKMapView> initWithFrame(float x, float y, float width, float height);
    Vun_MKMapView(float x, float y, float width, float height) : HostNativeView(x, y, width, height) {}

    IPhoneMapViewObject* owner = nullptr;
    // Whether to show the user's location once the user grants access.
    bool trackUserLocationAfterAuthorization = false;
    bool showsUserLocation = false;

    int fMapType = 0;
    bool fZoomEnabled = true;
    bool fScrollEnabled = true;
    double fCenterLatitude = 0.0;
    double fCenterLongitude = 0.0;
    double fLatitudeSpan = 0.01;
    double fLongitudeSpan = 0.01;
    std::vector<AddressAnnotationWithCallout> fAnnotations;
    int fSelectedId = 0;

    void SetRegion(double latitude, double longitude, double latitudeSpan, double longitudeSpan);
    void SetCenter(double latitude, double longitude);
    // Between the view's points and coordinates, through the region.
    void PointToCoordinate(float x, float y, double& latitude, double& longitude) const;
    void CoordinateToPoint(double latitude, double longitude, float& x, float& y) const;
    // The topmost marker drawn under the point; null for none.
    const AddressAnnotationWithCallout* MarkerAt(float x, float y) const;
    const AddressAnnotationWithCallout* FindAnnotation(int annotationId) const;
    // The selected marker's callout in the view's points; false when none
    // is shown (nothing selected, or neither title nor subtitle).
    bool GetCalloutFrame(float& x, float& y, float& width, float& height) const;
    static constexpr float kCalloutWidth = 160.0f;

    // What Paint draws changed.
    void MarkChanged() { Changed(); }

    void Paint(cairo_t* cr, float scale) const override;

    // The gestures of the map. Its own scrolling (one finger dragged) and
    // zooming (two fingers pinched, or the wheel) act while the map allows
    // them. Taps are recognised as they end: a touch that did not move
    // further than kTapSlop is a tap on the marker it began on (the
    // marker's recognizer, handleGestureForMapMarker:) or else on the map
    // (the map's, handleGesture:).
    enum GestureRecognizer { kMapTap, kMarkerTap };
    static constexpr float kTapSlop = 10.0f;
    // A wheel turned by this many points halves or doubles the spans.
    static constexpr float kWheelPointsPerZoom = 40.0f;
    // The map lets no recognizer attached to it begin on a touch of its
    // own: a touch that moves stays the map's scrolling and zooming, and
    // never becomes a tap.
    bool gestureRecognizerShouldBegin(GestureRecognizer) const { return false; }
    void TrackTouch(const HostTouch& touch, float x, float y) override;
    bool TakeScroll(float x, float y, float scrollX, float scrollY) override;
    // Moves the region by a drag of (dx, dy) points; scales its spans by
    // factor keeping the coordinate at (x, y) in place.
    void ScrollBy(float dx, float dy);
    void ZoomBy(double factor, float x, float y);

private:
    struct Finger {
        std::uintptr_t fId;
        float fX;
        float fY;
    };
    std::vector<Finger> fFingers;
    // The touch that may still be a tap, and the marker it began on.
    bool fTapPossible = false;
    float fTapX = 0.0f;
    float fTapY = 0.0f;
    int fTapMarker = 0;
};

class IPhoneMapViewObject : public IPhoneNativeDisplayObject {
public:
    IPhoneMapViewObject(Vun_Allocator* allocator, const Rect& bounds, const MIPhoneNativePlatform& platform);
    ~IPhoneMapViewObject() override;

    const LuaProxyVTable& GetProxyVTable() const override { return GetMapViewProxyVTable(); }
    bool Initialize() override;
    int ValueForKey(lua_State* L, const char* key) const override;
    bool SetValueForKey(lua_State* L, const char* key, int valueIndex) override;

    Vun_MKMapView* GetMapView() const { return fMapView.get(); }
    // A tap on the map at the view's point: deselects every marker and
    // sends "mapLocation" of type "ui" to the object's listeners.
    void handleGesture(float x, float y);
    // A tap on a marker's view: selects the marker and sends "mapMarker" to
    // its listener.
    void handleGestureForMapMarker(int annotationId);
    // The user answered the location access request.
    void DidChangeAuthorizationStatus(int status);

private:
    static int GetUserLocation(lua_State* L);
    static int SetRegionMethod(lua_State* L);
    static int SetCenterMethod(lua_State* L);
    static int RequestLocation(lua_State* L);
    static int GetAddressLocation(lua_State* L);
    static int AddMarker(lua_State* L);
    static int RemoveMarker(lua_State* L);
    static int RemoveAllMarkers(lua_State* L);
    static int NearestAddress(lua_State* L);

    const MapGeocoder& Geocoder() const;
    // Asks for location access and watches for the answer.
    void askForUserLocationAuthorization();
    void StopObservingAuthorization();
    bool IsUserLocationVisible() const;

    const MIPhoneNativePlatform& fPlatform;
    std::shared_ptr<Vun_MKMapView> fMapView;
    class AuthorizationObserver;
    std::shared_ptr<AuthorizationObserver> fAuthorizationObserver;
    int32_t fMarkerCounter = 0;
    mutable std::optional<MapGeocoder> fGeocoder;
};

} // namespace Vun
