// The Lua side of a kit joint: a "physics.joint" userdata over a wrapper
// whose object is the b2Joint. The joint belongs to the kit world; the Lua
// object only refers to it and answers nothing once the joint is gone.
#pragma once

#include <box2d/b2_math.h>

struct lua_State;
class b2Joint;

namespace Vun {

class PhysicsWorld;

class PhysicsJoint {
public:
    static const char kMetatableName[]; // "physics.joint"

    // The kinds scripts name; the numbers are the kit's joint types, except
    // that the kit makes a rope from a distance joint.
    enum Kind {
        kPivot = 1,
        kPiston = 2,
        kDistance = 3,
        kPulley = 4,
        kTouch = 5,
        kGear = 6,
        kWheel = 7,
        kWeld = 8,
        kFriction = 9,
        kRope = 10,
    };

    // Registers the metatable (__index, __newindex, __gc).
    static void Initialize(lua_State* L);
    // physics.newJoint
    static int New(lua_State* L);

    // The joint's kind as the script made it.
    static int KindOf(PhysicsWorld& world, const b2Joint& joint);
    // The local anchors, metres; false for kinds without them.
    static bool GetLocalAnchors(const b2Joint& joint, int kind, b2Vec2& a, b2Vec2& b);
};

} // namespace Vun
