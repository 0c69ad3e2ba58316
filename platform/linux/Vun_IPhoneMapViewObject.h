// The map of native.newMapView: IPhoneMapViewObject over a Vun_MKMapView.
// The map is a model of our own (region, type, interaction flags, markers,
// the user's location from the host's location source); there are no map
// tiles, the view paints a plain grid with its markers. Addresses resolve
// through a geocoder over the game's place table ("places.txt").
#pragma once

#include "Vun_HostNativeView.h"
#include "Vun_IPhoneNativeDisplayObject.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Vun {

class IPhonePlatformBase;
class LuaResource;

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

struct MapAnnotation {
    int fId = 0;
    double fLatitude = 0.0;
    double fLongitude = 0.0;
    std::string fTitle;
    std::string fSubtitle;
    std::string fImagePath;
    std::shared_ptr<LuaResource> fListener;
};

class IPhoneMapViewObject;

class Vun_MKMapView : public HostNativeView {
public:
    static constexpr float kMarkerRadius = 12.0f;

    Vun_MKMapView(float x, float y, float width, float height) : HostNativeView(x, y, width, height) {}

    IPhoneMapViewObject* fOwner = nullptr;
    bool fTrackUserLocationAfterAuthorization = false;

    int fMapType = 0;
    bool fZoomEnabled = true;
    bool fScrollEnabled = true;
    bool fShowsUserLocation = false;
    double fCenterLatitude = 0.0;
    double fCenterLongitude = 0.0;
    double fLatitudeSpan = 0.01;
    double fLongitudeSpan = 0.01;
    std::vector<MapAnnotation> fAnnotations;
    int fSelectedId = 0;

    void SetRegion(double latitude, double longitude, double latitudeSpan, double longitudeSpan);
    void SetCenter(double latitude, double longitude);
    // Between the view's points and coordinates, through the region.
    void PointToCoordinate(float x, float y, double& latitude, double& longitude) const;
    void CoordinateToPoint(double latitude, double longitude, float& x, float& y) const;
    // The topmost marker drawn under the point; null for none.
    const MapAnnotation* MarkerAt(float x, float y) const;

    // What Paint draws changed.
    void MarkChanged() { Changed(); }

    void Paint(cairo_t* cr, float scale) const override;
    void TouchBegan(float x, float y) override;
};

class IPhoneMapViewObject : public IPhoneNativeDisplayObject {
public:
    IPhoneMapViewObject(Vun_Allocator* allocator, const Rect& bounds, const IPhonePlatformBase& platform);
    ~IPhoneMapViewObject() override;

    const LuaProxyVTable& GetProxyVTable() const override { return GetMapViewProxyVTable(); }
    bool Initialize() override;
    int ValueForKey(lua_State* L, const char* key) const override;
    bool SetValueForKey(lua_State* L, const char* key, int valueIndex) override;

    Vun_MKMapView* GetMapView() const { return fMapView.get(); }
    // The view's taps.
    void HandleGesture(float x, float y);
    void HandleGestureForMapMarker(int markerId);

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
    void AskForUserLocationAuthorization();
    bool IsUserLocationVisible() const;

    const IPhonePlatformBase& fPlatform;
    std::shared_ptr<Vun_MKMapView> fMapView;
    int32_t fMarkerCounter = 0;
    mutable std::optional<MapGeocoder> fGeocoder;
};

} // namespace Vun
