// Events of native views and services: map lookups and markers, text input,
// video, popups, the platform's HTTP requests and colour sampling. Most are
// delivered by their raiser to the listener that the script gave.
#pragma once

#include "Vun_Event.h"

#include <cstdint>

namespace Vun {

class LuaResource;

class MapAddressEvent : public ErrorEvent {
public:
    static const char kName[];
    MapAddressEvent(const char* street, const char* streetDetail, const char* city, const char* cityDetail,
                    const char* region, const char* regionDetail, const char* postalCode, const char* country,
                    const char* countryCode);
    MapAddressEvent(const char* errorMessage, int32_t errorCode);

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    const char* fStreet;
    const char* fStreetDetail;
    const char* fCity;
    const char* fCityDetail;
    const char* fRegion;
    const char* fRegionDetail;
    const char* fPostalCode;
    const char* fCountry;
    const char* fCountryCode;
    bool fIsError;
};

class MapLocationEvent : public ErrorEvent {
public:
    static const char kName[];
    enum Type : uint8_t { kRequestType = 0, kUIType = 1 };

    // The user's location.
    MapLocationEvent(double latitude, double longitude);
    // The answer to an address request.
    MapLocationEvent(const char* request, double latitude, double longitude);
    MapLocationEvent(const char* errorMessage, int32_t errorCode, const char* request, int type);

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    double fLatitude;
    double fLongitude;
    bool fIsError;
    const char* fRequest;
    uint8_t fType;
};

class MapMarkerEvent : public VirtualEventBase {
public:
    static const char kName[];
    MapMarkerEvent(int32_t markerId, double latitude, double longitude)
        : fMarkerId(markerId), fLatitude(latitude), fLongitude(longitude)
    {
    }

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    int32_t fMarkerId;
    double fLatitude;
    double fLongitude;
};

class UserInputEvent : public VirtualEventBase {
public:
    static const char kName[];
    enum Phase { kBegan = 0, kEditing, kSubmitted, kEnded, kNumPhases };

    explicit UserInputEvent(int phase);
    UserInputEvent(int32_t startPosition, int32_t numDeleted, const char* newCharacters, const char* oldText,
                   const char* text);

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    int32_t fPhase;
    int32_t fStartPosition;
    int32_t fNumDeleted;
    const char* fNewCharacters;
    const char* fOldText;
    const char* fText;
};

class VideoEvent : public VirtualEventBase {
public:
    static const char kName[];
    enum Phase { kReady = 0, kEnded, kFailed, kNumPhases };

    explicit VideoEvent(int phase) : fPhase(phase) {}

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    int32_t fPhase;
};

class PopupClosedEvent : public VirtualEventBase {
public:
    static const char kName[];
    PopupClosedEvent(const char* type, bool cancelled) : fType(type), fCancelled(cancelled) {}

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    const char* fType;
    bool fCancelled;
};

// "networkRequest" of the platform's own HTTP requests.
class NetworkRequestEvent : public VirtualEventBase {
public:
    static const char kName[];
    // isError when status is 0 or less.
    NetworkRequestEvent(const char* url, const char* response, int32_t status, const char* header);
    // A failed request.
    NetworkRequestEvent(const char* url, const char* response);

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

    // Calls listener with this event inside the runtime's begin and end hooks
    // (when the state has a runtime). Returns the call's status (0 also when
    // there was nothing to call).
    int DispatchToListener(const LuaResource& listener) const;

private:
    const char* fUrl;
    const char* fResponse;
    int32_t fStatus;
    const char* fHeader;
    bool fIsError;
};

class ColorSampleEvent : public VirtualEventBase {
public:
    static const char kName[];
    ColorSampleEvent(uint8_t r, uint8_t g, uint8_t b, uint8_t a, float x, float y)
        : fX(x), fY(y), fR(r), fG(g), fB(b), fA(a)
    {
    }

    const char* Name() const override { return kName; }
    int Push(lua_State* L) const override;

private:
    float fX;
    float fY;
    uint8_t fR;
    uint8_t fG;
    uint8_t fB;
    uint8_t fA;
};

} // namespace Vun
