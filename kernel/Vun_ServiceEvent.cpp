/*
 * Turns results from native views and services into Lua event tables. A raiser builds an event
 * from plain values, and Push writes them as fields of the table that the base class's Push leaves
 * on top of the stack, returning 1 for that one table. Strings are held as bare pointers, so the
 * raiser's buffers must outlive the event's last Push. Fields without meaning, such as coordinates
 * after an error, are left out, so a script should test isError or phase, where present, before it
 * reads the rest. Network requests can also go straight to one listener through
 * DispatchToListener.
 */
#include "Vun_ServiceEvent.h"

#include "Vun_EventFields.h"
#include "Vun_LuaResource.h"

namespace Vun {

using namespace EventFields;

const char MapAddressEvent::kName[] = "mapAddress";

MapAddressEvent::MapAddressEvent(const char* street, const char* streetDetail, const char* city,
                                 const char* cityDetail, const char* region, const char* regionDetail,
                                 const char* postalCode, const char* country, const char* countryCode)
    : fStreet(street),
      fStreetDetail(streetDetail),
      fCity(city),
      fCityDetail(cityDetail),
      fRegion(region),
      fRegionDetail(regionDetail),
      fPostalCode(postalCode),
      fCountry(country),
      fCountryCode(countryCode),
      fIsError(false)
{
}

// The error form nulls the address parts because Push doesn't read them once fIsError is set; the
// message and code travel in the ErrorEvent base.
MapAddressEvent::MapAddressEvent(const char* errorMessage, int32_t errorCode)
    : ErrorEvent(errorMessage, errorCode),
      fStreet(nullptr),
      fStreetDetail(nullptr),
      fCity(nullptr),
      fCityDetail(nullptr),
      fRegion(nullptr),
      fRegionDetail(nullptr),
      fPostalCode(nullptr),
      fCountry(nullptr),
      fCountryCode(nullptr),
      fIsError(true)
{
}

int MapAddressEvent::Push(lua_State* L) const
{
    ErrorEvent::Push(L);
    // After a failed lookup the address keys are not written at all, so a script can't mistake an
    // empty address for an answer.
    if (!fIsError)
    {
        SetString(L, "street", fStreet);
        SetString(L, "streetDetail", fStreetDetail);
        SetString(L, "city", fCity);
        SetString(L, "cityDetail", fCityDetail);
        SetString(L, "region", fRegion);
        SetString(L, "regionDetail", fRegionDetail);
        SetString(L, "postalCode", fPostalCode);
        SetString(L, "country", fCountry);
        SetString(L, "countryCode", fCountryCode);
    }
    SetBoolean(L, "isError", fIsError);
    return 1;
}

const char MapLocationEvent::kName[] = "mapLocation";

MapLocationEvent::MapLocationEvent(double latitude, double longitude)
    : fLatitude(latitude), fLongitude(longitude), fIsError(false), fRequest(nullptr), fType(kUIType)
{
}

MapLocationEvent::MapLocationEvent(const char* request, double latitude, double longitude)
    : fLatitude(latitude), fLongitude(longitude), fIsError(false), fRequest(request), fType(kRequestType)
{
}

// Latitude and longitude are just fillers here: 0.0, 0.0 is a real place, so Push withholds both
// when fIsError is set. The request is kept so that the script can tell which lookup failed.
MapLocationEvent::MapLocationEvent(const char* errorMessage, int32_t errorCode, const char* request, int type)
    : ErrorEvent(errorMessage, errorCode),
      fLatitude(0.0),
      fLongitude(0.0),
      fIsError(true),
      fRequest(request),
      fType(static_cast<uint8_t>(type))
{
}

int MapLocationEvent::Push(lua_State* L) const
{
    ErrorEvent::Push(L);
    if (!fIsError)
    {
        SetNumber(L, "latitude", fLatitude);
        SetNumber(L, "longitude", fLongitude);
    }
    // Type 0 gives "request" and 1 gives "ui"; the error constructor accepts other numbers, and
    // for those a null name is passed. The request text goes along for kRequestType alone, on
    // failure as well as on success.
    SetString(L, "type", fType == kRequestType ? "request" : fType == kUIType ? "ui" : nullptr);
    if (fType == kRequestType)
    {
        SetString(L, "request", fRequest);
    }
    SetBoolean(L, "isError", fIsError);
    return 1;
}

const char MapMarkerEvent::kName[] = "mapMarker";

int MapMarkerEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetString(L, "type", kName);
    SetInteger(L, "markerId", fMarkerId);
    SetNumber(L, "latitude", fLatitude);
    SetNumber(L, "longitude", fLongitude);
    return 1;
}

const char UserInputEvent::kName[] = "userInput";

// For phases that carry no edit. The -1 numbers and null strings stay out of the table because
// Push reads them only for kEditing, so an editing event must come from the other constructor.
UserInputEvent::UserInputEvent(int phase)
    : fPhase(phase), fStartPosition(-1), fNumDeleted(-1), fNewCharacters(nullptr), fOldText(nullptr), fText(nullptr)
{
}

UserInputEvent::UserInputEvent(int32_t startPosition, int32_t numDeleted, const char* newCharacters,
                               const char* oldText, const char* text)
    : fPhase(kEditing),
      fStartPosition(startPosition),
      fNumDeleted(numDeleted),
      fNewCharacters(newCharacters),
      fOldText(oldText),
      fText(text)
{
}

int UserInputEvent::Push(lua_State* L) const
{
    // Indexed by Phase, so the order must follow the enum: kSubmitted is 2 and picks "submitted".
    // A phase added to the enum without a name here would leave a null entry at the end.
    static const char* const kPhases[kNumPhases] = {"began", "editing", "submitted", "ended"};
    VirtualEventBase::Push(L);
    SetString(L, "phase", NameAt(kPhases, kNumPhases, fPhase));
    if (fPhase == kEditing)
    {
        SetInteger(L, "startPosition", fStartPosition);
        SetInteger(L, "numDeleted", fNumDeleted);
        SetString(L, "newCharacters", fNewCharacters);
        SetString(L, "oldText", fOldText);
        SetString(L, "text", fText);
    }
    return 1;
}

const char VideoEvent::kName[] = "video";

int VideoEvent::Push(lua_State* L) const
{
    static const char* const kPhases[kNumPhases] = {"ready", "ended", "failed"};
    VirtualEventBase::Push(L);
    SetString(L, "phase", NameAt(kPhases, kNumPhases, fPhase));
    return 1;
}

const char PopupClosedEvent::kName[] = "popupClosed";

int PopupClosedEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetString(L, "type", fType);
    SetBoolean(L, "cancelled", fCancelled);
    return 1;
}

const char NetworkRequestEvent::kName[] = "networkRequest";

// A positive status counts as an answer even when the server refused: 404 gives isError false and
// status 404, while 0 gives isError true and no status field.
NetworkRequestEvent::NetworkRequestEvent(const char* url, const char* response, int32_t status, const char* header)
    : fUrl(url), fResponse(response), fStatus(status), fHeader(header), fIsError(status <= 0)
{
}

NetworkRequestEvent::NetworkRequestEvent(const char* url, const char* response)
    : fUrl(url), fResponse(response), fStatus(-1), fHeader(nullptr), fIsError(true)
{
}

int NetworkRequestEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetString(L, "url", fUrl);
    // A null response becomes an empty string, so a script can use string functions on it without
    // a nil check.
    SetString(L, "response", fResponse ? fResponse : "");
    if (fStatus > 0)
    {
        SetInteger(L, "status", fStatus);
    }
    SetString(L, "header", fHeader);
    SetBoolean(L, "isError", fIsError);
    return 1;
}

int NetworkRequestEvent::DispatchToListener(const LuaResource& listener) const
{
    // The listener reference brackets the call with the runtime's hooks and
    // leaves nothing behind when the call fails.
    return listener.DispatchEvent(*this);
}

const char ColorSampleEvent::kName[] = "colorSample";

int ColorSampleEvent::Push(lua_State* L) const
{
    VirtualEventBase::Push(L);
    SetNumber(L, "x", fX);
    SetNumber(L, "y", fY);
    // Channels are scaled from 0..255 to 0..1: 255 gives 1.0 and 51 gives 0.2. The divisor is a
    // double because integer division would turn every value below 255 into 0.
    SetNumber(L, "r", fR / 255.0);
    SetNumber(L, "g", fG / 255.0);
    SetNumber(L, "b", fB / 255.0);
    SetNumber(L, "a", fA / 255.0);
    return 1;
}

} // namespace Vun
