/*
 * Turns the store's data into what Lua sees: names for states and error types, and the tables of
 * the "productList" and "storeTransaction" events. Both Push methods start from the table that
 * VirtualEventBase::Push leaves on the stack, add one field to it and return 1 for that table.
 * They differ in ownership: a product list is copied into Lua and stays with its event, while a
 * transaction is handed over to a Lua userdata.
 */
#include "Vun_PlatformStore.h"

#include <cstring>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

// The match is exact and case-sensitive; a null or empty name is refused before the comparison,
// which could not take null.
bool PlatformStoreProvider::IsStoreAvailable(const char* name) const {
    if (name == nullptr || name[0] == '\0') {
        return false;
    }
    for (const std::string& storeName : fStoreNames) {
        if (storeName == name) {
            return true;
        }
    }
    return false;
}

const char* PlatformStoreTransaction::StringForState(int state) {
    switch (state) {
    case kTransactionStatePurchasing:
        return "purchasing";
    case kTransactionStatePurchased:
        return "purchased";
    case kTransactionStateFailed:
        return "failed";
    case kTransactionStateRestored:
        return "restored";
    case kTransactionStateCancelled:
        return "cancelled";
    case kTransactionStateRefunded:
        return "refunded";
    // Catches kTransactionStateUndefined as well as numbers outside the enum, so the result is
    // never null.
    default:
        return "undefined";
    }
}

const char* PlatformStoreTransaction::StringForErrorType(int errorType) {
    switch (errorType) {
    case kTransactionErrorNone:
        return "none";
    case kTransactionErrorClientInvalid:
        return "invalidClient";
    case kTransactionErrorPaymentCancelled:
        return "cancelled";
    case kTransactionErrorPaymentInvalid:
        return "invalidPayment";
    case kTransactionErrorPaymentNotAllowed:
        return "paymentNotAllowed";
    case kTransactionErrorRestoreFailed:
        return "restoreFailed";
    // kTransactionErrorUnknown ends here too, together with any number the enum does not have.
    default:
        return "unknown";
    }
}

const char ProductListEvent::kName[] = "productList";

namespace {

// Expects the table to fill on top of the stack and leaves it there. A null value sets nothing, so
// the field reads as nil in Lua.
void SetText(lua_State* L, const char* key, const char* value) {
    if (value != nullptr) {
        lua_pushstring(L, value);
        lua_setfield(L, -2, key);
    }
}

} // namespace

int ProductListEvent::Push(lua_State* L) const {
    VirtualEventBase::Push(L);
    lua_newtable(L);
    const int count = fList != nullptr ? fList->GetCount() : 0;
    for (int i = 0; i < count; ++i) {
        lua_newtable(L);
        SetText(L, "title", fList->GetTitle(i));
        SetText(L, "description", fList->GetDescription(i));
        lua_pushnumber(L, fList->GetPrice(i));
        lua_setfield(L, -2, "price");
        SetText(L, "localizedPrice", fList->GetLocalizedPrice(i));
        SetText(L, "productIdentifier", fList->GetProductIdentifier(i));
        SetText(L, "priceLocale", fList->GetPriceLocale(i));
        SetText(L, "priceCurrencyCode", fList->GetPriceCurrencyCode(i));
        // Lua arrays start at 1: product 0 becomes products[1]. The call also pops the product's
        // table, so the array is on top again for the next round.
        lua_rawseti(L, -2, i + 1);
    }
    lua_setfield(L, -2, "products");
    return 1;
}

const char StoreTransactionEvent::kName[] = "storeTransaction";
const char StoreTransactionEvent::kTransactionMetatable[] = "store.transaction";

int StoreTransactionEvent::Push(lua_State* L) const {
    VirtualEventBase::Push(L);
    if (fTransaction != nullptr) {
        auto** slot = static_cast<PlatformStoreTransaction**>(lua_newuserdata(L, sizeof(PlatformStoreTransaction*)));
        *slot = fTransaction;
        // From here the userdata holds the only pointer and the event's destructor deletes
        // nothing. Pushing the same event again gives a table without "transaction".
        fTransaction = nullptr;
        // This only looks the metatable up by name, so it must have been registered before the
        // event is pushed.
        luaL_getmetatable(L, kTransactionMetatable);
        lua_setmetatable(L, -2);
        lua_setfield(L, -2, "transaction");
    }
    return 1;
}

} // namespace Vun
