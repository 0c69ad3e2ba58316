// What a display object needs of its extension record: a property table its
// proxy asks before the object's own, told when the object moves, and
// deleted with the object. The physics makes the records (one per object
// with a body) through the factory it installs on DisplayObject.
#pragma once

#include "Vun_LuaProxyVTableBase.h"

namespace Vun {

class DisplayObjectExtensionsBase : public LuaProxyVTable {
public:
    ~DisplayObjectExtensionsBase() override = default;

    // The owner moved (rotated: it turned).
    virtual void DidMoveOwner(bool rotated) = 0;
};

} // namespace Vun
