// The physics extension of a display object with a body: the property table
// the object's Lua proxy asks before its own, answering the body's
// properties and methods, and the link through which moving the object moves
// its body.
#pragma once

#include "Vun_DisplayObjectExtensionsBase.h"

#include <box2d/b2_body.h>

namespace Vun {

class DisplayObject;
class PhysicsWorld;

class DisplayObjectExtensions : public DisplayObjectExtensionsBase {
public:
    explicit DisplayObjectExtensions(DisplayObject& owner);
    // Lets go of the body: the next step of the world destroys it.
    ~DisplayObjectExtensions() override;

    DisplayObjectExtensions(const DisplayObjectExtensions&) = delete;
    DisplayObjectExtensions& operator=(const DisplayObjectExtensions&) = delete;

    // The factory the physics installs on DisplayObject.
    static DisplayObjectExtensionsBase* Create(DisplayObject& owner);
    // The record of object, null while it has none. Only the physics makes
    // records, so every record is one of these.
    static DisplayObjectExtensions* Of(const DisplayObject& object);

    int ValueForKey(lua_State* L, MLuaProxyable& object, const char* key) const override;
    bool SetValueForKey(lua_State* L, MLuaProxyable& object, const char* key, int valueIndex) const override;

    DisplayObject& GetOwner() const { return fOwner; }
    b2Body* GetBody() const { return fBody; }
    PhysicsWorld* GetPhysicsWorld() const { return fWorld; }
    // A different body held before is destroyed; the world must be unlocked.
    void SetBody(b2Body* body, PhysicsWorld& world);

    // The owner moved (or turned): its body follows unless the move came
    // from the world's own write-back, the owner is off every stage or the
    // world is locked.
    void DidMoveOwner(bool rotated) override;

    // "static", "kinematic", anything else dynamic.
    static b2BodyType BodyTypeForName(const char* name);

    // The body of the display object at index (a proxy table), or null.
    static b2Body* ToBody(lua_State* L, int index, PhysicsWorld** world = nullptr);

    static const char* const kGetterKeys[];
    static const int kGetterKeyCount;
    static const char* const kSetterKeys[];
    static const int kSetterKeyCount;

private:
    DisplayObject& fOwner;
    b2Body* fBody = nullptr;
    PhysicsWorld* fWorld = nullptr;
};

} // namespace Vun
