/*
 * Gives Lua scripts the platform's in-app store as the table `store`. Nothing is cached here: a
 * call looks up the provider and its active store afresh, so init, which selects the store, has to
 * succeed before the functions that load, buy, finish or restore can act. Product lists and
 * transactions come back later through the store's notifiers, whose listeners init and
 * loadProducts set. A transaction reaches Lua as a userdata that owns a native object, and the
 * metatable set up in Open reads its fields and deletes it.
 */
#include "Vun_LuaLibStore.h"

#include "KestroLuaLog.h"
#include "Vun_Lua.h"
#include "Vun_LuaContext.h"
#include "Vun_MPlatform.h"
#include "Vun_PlatformStore.h"

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

#include <cstring>

namespace Vun {

namespace {

const char kLibraryMetatable[] = "LuaLibStore";

// The provider, or null after the message every function logs without one;
// quietly null without a runtime.
PlatformStoreProvider* ProviderOf(lua_State* L, bool quiet = false) {
    if (LuaContext::GetRuntime(L) == nullptr) {
        return nullptr;
    }
    const MPlatform* platform = LuaContext::GetPlatform(L);
    LuaContext* context = LuaContext::GetContext(L);
    // The provider is asked for with the context's state handle and not with L, since L may be a
    // coroutine's state.
    PlatformStoreProvider* provider =
        (platform != nullptr && context != nullptr) ? platform->GetStoreProvider(context->GetStateHandle()) : nullptr;
    if (provider == nullptr && !quiet) {
        KestroLuaWarning(L, "the store API is not supported on this platform");
    }
    return provider;
}

// Two failures end in null here, each with its own message: no provider on this platform, or a
// provider whose store was not yet chosen by init. Callers must test the result before using it.
PlatformStore* ActiveStoreOf(lua_State* L) {
    PlatformStoreProvider* provider = ProviderOf(L);
    if (provider == nullptr) {
        return nullptr;
    }
    PlatformStore* store = provider->GetActiveStore();
    if (store == nullptr) {
        KestroLuaError(L, "an available store has not been loaded by store.init()");
    }
    return store;
}

int init(lua_State* L) {
    PlatformStoreProvider* provider = ProviderOf(L, true);
    if (provider == nullptr) {
        return 0;
    }
    int listenerIndex = 1;
    const int type = lua_type(L, 1);
    // The store name is optional and shifts the listener: init("alpha", f) looks for f at index 2,
    // while init(f) passes null as the store name and looks at index 1.
    if (type == LUA_TSTRING || type == LUA_TNUMBER) {
        provider->UseStore(lua_tostring(L, 1));
        listenerIndex = 2;
    } else {
        provider->UseStore(nullptr);
    }
    PlatformStore* store = provider->GetActiveStore();
    if (store == nullptr) {
        return 0;
    }
    PlatformNotifier& notifier = store->GetTransactionNotifier();
    // The listener is in place before observing starts, so a transaction reported at once finds
    // it. The other branch undoes this in reverse, stopping first and releasing after; init
    // without a listener therefore switches observing off.
    if (Lua::IsListener(L, listenerIndex, StoreTransactionEvent::kName)) {
        notifier.SetListener(L, listenerIndex);
        store->StartObservingTransactions();
    } else {
        store->StopObservingTransactions();
        notifier.ReleaseListener();
    }
    return 0;
}

int loadProducts(lua_State* L) {
    PlatformStore* store = ActiveStoreOf(L);
    if (store == nullptr) {
        return 0;
    }
    PlatformNotifier& notifier = store->GetProductListNotifier();
    // The listener is settled before LoadProducts runs, so even an immediate answer is heard. A
    // call without a listener drops the one from an earlier call instead of leaving it to hear
    // this call's products.
    if (Lua::IsListener(L, 2, ProductListEvent::kName)) {
        notifier.SetListener(L, 2);
    } else {
        notifier.ReleaseListener();
    }
    if (lua_istable(L, 1)) {
        store->LoadProducts(L, 1);
    } else {
        KestroLuaError(L, "store.loadProducts() requires a product identifiers table");
    }
    return 0;
}

int purchase(lua_State* L) {
    PlatformStore* store = ActiveStoreOf(L);
    if (store == nullptr) {
        return 0;
    }
    const int type = lua_type(L, 1);
    // The exact type is tested, so a number is refused although Lua could convert it to a string.
    // The argument stays at index 1, where the store reads it.
    if (type == LUA_TTABLE || type == LUA_TSTRING) {
        store->Purchase(L, 1);
    } else {
        KestroLuaWarning(L, "store.purchase() expected a table as first argument (got %s)", lua_typename(L, type));
    }
    return 0;
}

// The userdata holds a pointer to the transaction, not the transaction itself. Any other kind of
// value raises a Lua error in luaL_checkudata; the result is null once transactionGC has cleared
// the slot.
PlatformStoreTransaction* CheckTransaction(lua_State* L, int index) {
    auto** slot = static_cast<PlatformStoreTransaction**>(
        luaL_checkudata(L, index, StoreTransactionEvent::kTransactionMetatable));
    return *slot;
}

int finishTransaction(lua_State* L) {
    PlatformStore* store = ActiveStoreOf(L);
    if (store == nullptr) {
        return 0;
    }
    store->FinishTransaction(CheckTransaction(L, 1));
    return 0;
}

int restore(lua_State* L) {
    if (PlatformStore* store = ActiveStoreOf(L)) {
        store->RestoreCompletedTransactions();
    }
    return 0;
}

// Lua calls this just for keys the table lacks, so these properties must not be stored in it as
// fields. They are worked out on each read and follow a later change of store.
int libraryIndex(lua_State* L) {
    const char* key = lua_tostring(L, 2);
    if (key == nullptr || lua_type(L, 2) != LUA_TSTRING) {
        return 0;
    }
    if (std::strcmp(key, "isActive") == 0) {
        lua_pushboolean(L, ActiveStoreOf(L) != nullptr);
        return 1;
    }
    if (std::strcmp(key, "canMakePurchases") == 0) {
        PlatformStore* store = ActiveStoreOf(L);
        lua_pushboolean(L, store != nullptr && store->CanMakePurchases());
        return 1;
    }
    if (std::strcmp(key, "canLoadProducts") == 0) {
        PlatformStore* store = ActiveStoreOf(L);
        lua_pushboolean(L, store != nullptr && store->CanLoadProducts());
        return 1;
    }
    return 0;
}

void PushText(lua_State* L, const char* text) {
    if (text != nullptr) {
        lua_pushstring(L, text);
    } else {
        lua_pushnil(L);
    }
}

// A key that is not known, or a transaction already deleted, returns no value, which the script
// sees as nil. A text the store did not supply is nil too, through PushText.
int transactionIndex(lua_State* L) {
    const PlatformStoreTransaction* transaction = CheckTransaction(L, 1);
    const char* key = lua_tostring(L, 2);
    if (transaction == nullptr || key == nullptr) {
        return 0;
    }
    if (std::strcmp(key, "state") == 0) {
        lua_pushstring(L, PlatformStoreTransaction::StringForState(transaction->GetState()));
    } else if (std::strcmp(key, "errorType") == 0) {
        lua_pushstring(L, PlatformStoreTransaction::StringForErrorType(transaction->GetErrorType()));
    } else if (std::strcmp(key, "errorString") == 0) {
        PushText(L, transaction->GetErrorString());
    } else if (std::strcmp(key, "productIdentifier") == 0) {
        PushText(L, transaction->GetProductIdentifier());
    } else if (std::strcmp(key, "receipt") == 0) {
        PushText(L, transaction->GetReceipt());
    } else if (std::strcmp(key, "signature") == 0) {
        PushText(L, transaction->GetSignature());
    } else if (std::strcmp(key, "identifier") == 0) {
        PushText(L, transaction->GetIdentifier());
    } else if (std::strcmp(key, "date") == 0) {
        PushText(L, transaction->GetDate());
    } else if (std::strcmp(key, "originalReceipt") == 0) {
        PushText(L, transaction->GetOriginalReceipt());
    } else if (std::strcmp(key, "originalIdentifier") == 0) {
        PushText(L, transaction->GetOriginalIdentifier());
    } else if (std::strcmp(key, "originalDate") == 0) {
        PushText(L, transaction->GetOriginalDate());
    } else {
        return 0;
    }
    return 1;
}

// The userdata owns its transaction, so collecting it deletes the object. Clearing the slot makes
// a second call harmless, as deleting null does nothing.
int transactionGC(lua_State* L) {
    auto** slot = static_cast<PlatformStoreTransaction**>(
        luaL_checkudata(L, 1, StoreTransactionEvent::kTransactionMetatable));
    delete *slot;
    *slot = nullptr;
    return 0;
}

} // namespace

int LuaLibStore::Open(lua_State* L) {
    static const luaL_Reg kFunctions[] = {
        {"init", init},
        {"loadProducts", loadProducts},
        {"purchase", purchase},
        {"finishTransaction", finishTransaction},
        {"restore", restore},
        {nullptr, nullptr},
    };
    luaL_register(L, "store", kFunctions);
    // The absolute index is kept because the pushes below would shift a relative one.
    const int library = lua_gettop(L);

    luaL_newmetatable(L, kLibraryMetatable);
    lua_pushcfunction(L, libraryIndex);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, library);

    // Quiet, so opening the library logs nothing where there is no store. The script then still
    // finds an empty availableStores table and the target "none".
    PlatformStoreProvider* provider = ProviderOf(L, true);
    lua_newtable(L);
    if (provider != nullptr) {
        for (const std::string& name : provider->GetStoreNames()) {
            if (!name.empty()) {
                // The names become keys with the value true: with a store "alpha" listed,
                // store.availableStores.alpha is true and an unlisted name reads nil.
                lua_pushboolean(L, 1);
                lua_setfield(L, -2, name.c_str());
            }
        }
    }
    lua_setfield(L, library, "availableStores");
    const char* target = provider != nullptr ? provider->GetTargetedStoreName() : nullptr;
    lua_pushstring(L, target != nullptr ? target : "none");
    lua_setfield(L, library, "target");

    luaL_newmetatable(L, StoreTransactionEvent::kTransactionMetatable);
    lua_pushcfunction(L, transactionIndex);
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, transactionGC);
    lua_setfield(L, -2, "__gc");
    lua_pop(L, 1);

    lua_settop(L, library);
    return 1;
}

} // namespace Vun
