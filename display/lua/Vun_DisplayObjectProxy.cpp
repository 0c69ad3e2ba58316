// The Lua side of a display object: its proxy table's life and its property
// table.
#include "Vun_DisplayObject.h"
#include "Vun_DisplayObjectExtensionsBase.h"
#include "Vun_GroupObject.h"
#include "Vun_LuaProxy.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_StageObject.h"

#include <atomic>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

void DisplayObject::InitProxy(lua_State* L) {
    if (!fProxy) {
        fProxy = LuaProxy::New(L, *this, GetProxyVTable(), "DisplayObject");
        fProxy->SetHasExtensions(GetExtensions() != nullptr);
    }
    fDefined.Record(L, 1);
}

const LuaProxyVTable& DisplayObject::GetProxyVTable() const {
    // Classes with tables of their own override this; the stage and plain
    // groups are told apart here.
    if (const GroupObject* group = AsGroupObject()) {
        if (dynamic_cast<const StageObject*>(group)) {
            return LuaStageObjectProxyVTable::Constant();
        }
        return LuaGroupObjectProxyVTable::Constant();
    }
    return LuaDisplayObjectProxyVTable::Constant();
}

void DisplayObject::FinalizeProxy(lua_State* L) {
    if (!fProxy || !L) {
        return;
    }
    LuaProxy* proxy = fProxy;
    // The table becomes a plain table and the proxy lets go of this object
    // (which clears fProxy); Lua's collection of the userdata deletes it.
    proxy->Invalidate(L);
    proxy->ReleaseRef(L);
    fProxy = nullptr;
}

namespace {

// Process-wide: every runtime installs the same factory, possibly from
// different threads.
std::atomic<DisplayObject::ExtensionsFactory> sExtensionsFactory{nullptr};

} // namespace

DisplayObject::ExtensionsFactory DisplayObject::SetExtensionsFactory(ExtensionsFactory factory) {
    return sExtensionsFactory.exchange(factory);
}

bool DisplayObject::InitializeExtensions() {
    if (!GetExtensions()) {
        const ExtensionsFactory factory = sExtensionsFactory.load();
        DisplayObjectExtensionsBase* extensions = factory ? factory(*this) : nullptr;
        if (!extensions) {
            return false;
        }
        Rare().fExtensions = extensions;
    }
    if (fProxy) {
        fProxy->SetHasExtensions(true);
    }
    return true;
}

void DisplayObject::ReleaseExtensions() {
    DisplayObjectExtensionsBase* extensions = GetExtensions();
    if (!extensions) {
        return;
    }
    fRare->fExtensions = nullptr;
    if (fProxy) {
        fProxy->SetHasExtensions(false);
    }
    delete extensions;
}

void DisplayObject::DetachProxyOnDelete() {
    if (fProxy) {
        fProxy->DetachObject();
        fProxy = nullptr;
    }
}

} // namespace Vun
