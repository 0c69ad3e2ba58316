// physics.addBody and physics.removeBody.
//
// addBody reads every parameter table before it touches the world: a Lua
// error raised while reading (a parameter that is not a table, a metamethod
// that raises) then leaves no body behind, and making the body and its
// fixtures cannot fail half-way.

#include "Vun_LuaLibPhysics.h"

#include "KestroLuaLog.h"
#include "Vun_Display.h"
#include "Vun_DisplayDefaults.h"
#include "Vun_DisplayObject.h"
#include "Vun_DisplayObjectExtensions.h"
#include "Vun_GroupObject.h"
#include "Vun_ImageSheet.h"
#include "Vun_ImageSheetPaint.h"
#include "Vun_LineObject.h"
#include "Vun_LuaContext.h"
#include "Vun_LuaProxyVTable.h"
#include "Vun_Paint.h"
#include "Vun_PhysicsGuard.h"
#include "Vun_PhysicsWorld.h"
#include "Vun_Runtime.h"
#include "Vun_ShapeObject.h"
#include "Vun_ShapePath.h"
#include "Vun_TesselatorPolygon.h"
#include "Vun_Texture.h"

#include <box2d/box2d.h>

#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include "lauxlib.h"
#include "lua.h"
}

namespace Vun {

namespace {

constexpr double kRadiansPerDegree = M_PI / 180.0;
// In metres, and used as it stands: it replaces a negative radius after the division by the pixel
// scale, so setScale does not affect it.
constexpr float kDefaultRadius = 0.0625f;

// These defaults apply in full only when addBody is given no parameter table. An empty table
// already differs: density stays 0.01, but friction and restitution become 0, because ReadParams
// takes an absent number as 0.
struct FixtureParams {
    float density = 0.01f;
    float friction = 0.3f;
    float restitution = 0.5f;
    bool isSensor = false;
    b2Filter filter;
};

// One fixture to make (an edge list makes one fixture per segment, all with
// the same element index).
struct Piece {
    // Tells which member holds the shape: polygon, circle, or points together with loop.
    // MakeFixtures looks at that member alone, so kind must be set before the piece is added.
    enum Kind { kPolygon, kCircle, kEdges };
    Kind kind = kPolygon;
    FixtureParams params;
    b2PolygonShape polygon;
    b2CircleShape circle;
    // Already in metres and offset, with at least two entries once AddChain has accepted them.
    std::vector<b2Vec2> points;
    bool loop = false;
    int element = 0;
};

// What addBody gathers from the object and the tables before a body exists. ReadShapeTable adds
// pieces and may also change type, so type is final only after the last table has been read.
struct BodyPlan {
    DisplayObject* object = nullptr;
    b2BodyType type = b2_dynamicBody;
    float scale = PhysicsWorld::kDefaultPixelsPerMeter;
    // Added to a pixel coordinate before the division by scale; adding it to a value already in
    // metres would shift the shape much too far.
    b2Vec2 offset{0.0f, 0.0f}; // pixels
    std::vector<Piece> pieces;
    // Starts at 1 and advances only in AddPiece, so a rejected shape uses up no number and the
    // next accepted one takes it.
    int nextElement = 1;
};

// A missing field, or one that is no number, reads as 0, and the caller cannot tell it from a real
// 0. lua_getfield can run a metamethod that raises, which is why this is used only before the body
// is made.
float FieldNumber(lua_State* L, int table, const char* key) {
    lua_getfield(L, table, key);
    const float value = static_cast<float>(lua_tonumber(L, -1));
    lua_pop(L, 1);
    return value;
}

// Fields left out keep the values b2Filter starts with, and without a filter table nothing
// changes. The table index must be absolute, as the pushes made here would shift a relative one.
void ReadFilter(lua_State* L, int table, b2Filter& filter) {
    lua_getfield(L, table, "filter");
    const int index = lua_gettop(L);
    if (lua_istable(L, index)) {
        lua_getfield(L, index, "categoryBits");
        if (!lua_isnil(L, -1)) {
            // The narrowing keeps the low 16 bits: 65535 and -1 both set every bit, while 65536
            // leaves none.
            filter.categoryBits = static_cast<uint16>(static_cast<int32_t>(lua_tointeger(L, -1)));
        }
        lua_getfield(L, index, "maskBits");
        if (!lua_isnil(L, -1)) {
            filter.maskBits = static_cast<uint16>(static_cast<int32_t>(lua_tointeger(L, -1)));
        }
        lua_getfield(L, index, "groupIndex");
        if (!lua_isnil(L, -1)) {
            filter.groupIndex = static_cast<int16>(static_cast<int32_t>(lua_tointeger(L, -1)));
        }
        // Drops the three field values at once; they were left on the stack as they were read, and
        // the pop below then removes the filter value itself.
        lua_pop(L, 3);
    }
    lua_pop(L, 1);
}

FixtureParams ReadParams(lua_State* L, int table) {
    FixtureParams params;
    const float density = FieldNumber(L, table, "density");
    // Zero, negative and missing densities all leave the default of 0.01, so a script cannot ask
    // for a fixture without density.
    if (density > 0.0f) {
        params.density = density;
    }
    // Absent reads as 0, so only a negative value keeps the default.
    const float friction = FieldNumber(L, table, "friction");
    if (friction >= 0.0f) {
        params.friction = friction;
    }
    const float bounce = FieldNumber(L, table, "bounce");
    if (bounce >= 0.0f) {
        params.restitution = bounce;
    }
    lua_getfield(L, table, "isSensor");
    params.isSensor = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
    ReadFilter(L, table, params.filter);
    return params;
}

// The flat list x1, y1, x2, y2, ... at index (an odd last number is
// ignored), offset and scaled into metres.
std::vector<b2Vec2> ReadPoints(lua_State* L, int index, const BodyPlan& plan) {
    // The index must be absolute, because two values are pushed on every round. With offset 10, 0
    // and scale 30, the pair 20, 60 becomes 1, 2. Raw reads run no metamethods, and an entry that
    // is no number counts as 0.
    std::vector<b2Vec2> points;
    const int count = static_cast<int>(lua_objlen(L, index)) / 2;
    points.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        lua_rawgeti(L, index, 2 * i + 1);
        lua_rawgeti(L, index, 2 * i + 2);
        const float x = static_cast<float>(lua_tonumber(L, -2));
        const float y = static_cast<float>(lua_tonumber(L, -1));
        lua_pop(L, 2);
        points.emplace_back((x + plan.offset.x) / plan.scale, (y + plan.offset.y) / plan.scale);
    }
    return points;
}

// The same conversion as ReadPoints, for vertices the display object already holds.
std::vector<b2Vec2> ScaledPoints(const Array<Vertex2>& source, const BodyPlan& plan) {
    std::vector<b2Vec2> points;
    points.reserve(static_cast<size_t>(source.Length()));
    for (int32_t i = 0; i < source.Length(); ++i) {
        points.emplace_back((source[i].x + plan.offset.x) / plan.scale, (source[i].y + plan.offset.y) / plan.scale);
    }
    return points;
}

// The one place that numbers pieces. It moves from its argument, so the caller's piece must not be
// used again afterwards.
void AddPiece(BodyPlan& plan, Piece& piece) {
    piece.element = plan.nextElement++;
    plan.pieces.push_back(std::move(piece));
}

void ReportNotFinite(lua_State* L) {
    KestroLuaError(L, "physics.addBody() of a shape with a size or position that is not a finite number has been "
                      "rejected.");
}

// Takes metres and radians. A refused box is reported and simply not added; addBody carries on
// with the other pieces, so the script may still get a body, without this fixture.
void AddBox(lua_State* L, BodyPlan& plan, Piece& piece, float hx, float hy, const b2Vec2& centre, float angle) {
    if (!PhysicsGuard::SetBox(piece.polygon, hx, hy, centre, angle)) {
        KestroLuaError(L, "physics.addBody() of a box with no area, or nearly no area, has been rejected.");
        return;
    }
    piece.kind = Piece::kPolygon;
    AddPiece(plan, piece);
}

// Half the object's size in metres, around the offset: a width of 60 at 30 pixels per metre gives
// hx = 1.
void AddDefaultBox(lua_State* L, BodyPlan& plan, Piece& piece) {
    DisplayObject& object = *plan.object;
    const float hx = object.GetGeometricProperty(DisplayObject::kWidth) * 0.5f / plan.scale;
    const float hy = object.GetGeometricProperty(DisplayObject::kHeight) * 0.5f / plan.scale;
    AddBox(L, plan, piece, hx, hy, b2Vec2(plan.offset.x / plan.scale, plan.offset.y / plan.scale), 0.0f);
}

// Takes the points by value because WeldChain works on the list in place.
void AddChain(lua_State* L, BodyPlan& plan, Piece& piece, std::vector<b2Vec2> points, bool loop,
              const char* tooFewMessage) {
    if (!PhysicsGuard::WeldChain(points, loop)) {
        ReportNotFinite(L);
        return;
    }
    // Counted after WeldChain, which may have changed the list. A loop needs three points to
    // enclose anything, an open chain two for its one segment. MakeFixtures relies on this, as its
    // n - 1 would wrap around on an empty list.
    if (points.size() < (loop ? 3u : 2u)) {
        KestroLuaError(L, "%s", tooFewMessage);
        return;
    }
    piece.kind = Piece::kEdges;
    piece.points = std::move(points);
    piece.loop = loop;
    AddPiece(plan, piece);
}

// The pixel size of the picture an outline was traced from: the current
// frame of an image sheet, else the bitmap, else the object's own size.
void OutlineImageSize(DisplayObject& object, int& width, int& height) {
    // The object's own size is set first, so leaving early, or finding neither a frame nor a
    // texture, still gives a result. The casts drop fractions, so a width of 0.8 becomes 0, which
    // AddOutline refuses.
    width = static_cast<int>(object.GetGeometricProperty(DisplayObject::kWidth));
    height = static_cast<int>(object.GetGeometricProperty(DisplayObject::kHeight));
    auto* shape = dynamic_cast<ShapeObject*>(&object);
    Paint* fill = shape ? shape->GetPath().GetFill() : nullptr;
    if (!fill) {
        return;
    }
    if (auto* sheet = static_cast<ImageSheetPaint*>(fill->AsPaint(Paint::kImageSheet))) {
        if (const ImageFrame* frame = sheet->GetImageFrame()) {
            // The frame size times its scale: a frame 64 wide with a scale of 2 counts as 128.
            width = static_cast<int>(frame->GetWidth() * frame->GetScaleX());
            height = static_cast<int>(frame->GetHeight() * frame->GetScaleY());
            return;
        }
    }
    if (Paint* bitmap = fill->AsPaint(Paint::kBitmap)) {
        if (const Texture* texture = bitmap->GetTexture()) {
            width = static_cast<int>(texture->GetWidth());
            height = static_cast<int>(texture->GetHeight());
        }
    }
}

// An outline (x, y pairs in image pixels) becomes convex pieces, each one
// fixture with the table's parameters and its own element index. False when
// the outline cannot be split (fewer than 3 points, crossing edges).
bool AddOutline(lua_State* L, BodyPlan& plan, const FixtureParams& params, int index) {
    VertexArray points(LuaContext::GetAllocator(L));
    const int count = static_cast<int>(lua_objlen(L, index)) / 2;
    for (int i = 0; i < count; ++i) {
        lua_rawgeti(L, index, 2 * i + 1);
        lua_rawgeti(L, index, 2 * i + 2);
        points.Append(Vertex2{static_cast<float>(lua_tonumber(L, -2)), static_cast<float>(lua_tonumber(L, -1))});
        lua_pop(L, 2);
    }
    int iw = 0;
    int ih = 0;
    OutlineImageSize(*plan.object, iw, ih);
    VertexArray triangles(LuaContext::GetAllocator(L));
    Rect bounds;
    // The size tests also protect the divisions by iw and ih below. Triangulate runs last, only
    // for an outline of three points or more.
    if (iw <= 0 || ih <= 0 || points.Length() < 3 || !TesselatorPolygon::Triangulate(points, triangles, bounds)) {
        return false;
    }
    // Outline coordinates start at the edge of the image, while shapes are placed around the
    // object's centre, so half the image size is taken off.
    const b2Vec2 offset(plan.offset.x - 0.5f * static_cast<float>(iw), plan.offset.y - 0.5f * static_cast<float>(ih));
    // Stretches image pixels to the object's size and then to metres. For an image 100 wide shown
    // 200 wide at scale 20 the factor is 200 / 100 / 20 = 0.1, so with no offset x = 75 becomes
    // (75 - 50) * 0.1 = 2.5.
    const b2Vec2 scale(plan.object->GetGeometricProperty(DisplayObject::kWidth) / static_cast<float>(iw) / plan.scale,
                       plan.object->GetGeometricProperty(DisplayObject::kHeight) / static_cast<float>(ih) / plan.scale);
    // Each three consecutive vertices form a triangle of their own; the bound stops before an
    // incomplete group at the end.
    for (int32_t i = 0; i + 2 < triangles.Length(); i += 3) {
        b2Vec2 corners[3];
        for (int32_t k = 0; k < 3; ++k) {
            const Vertex2& p = triangles[i + k];
            corners[k].Set((p.x + offset.x) * scale.x, (p.y + offset.y) * scale.y);
        }
        // Slivers of the outline too thin for the kit are left out.
        Piece piece;
        piece.params = params;
        if (PhysicsGuard::SetPolygon(piece.polygon, corners, 3)) {
            piece.kind = Piece::kPolygon;
            AddPiece(plan, piece);
        }
    }
    return true;
}

const char kChainTooShort[] = "physics.addBody() with a \"chain\" requires at least 3 vertices.";

// Looks for shape, box, chain, radius and outline in that order, and the first one of the right
// type decides. A rejected shape does not fall through: a table with a bad "shape" and a good
// "radius" adds nothing. With none of them the object's own geometry is used.
void ReadShapeTable(lua_State* L, BodyPlan& plan, int table) {
    Piece piece;
    piece.params = ReadParams(L, table);
    // The height to return to. The branches below leave different numbers of values on the stack,
    // and resetting to this mark clears them without counting.
    const int top = lua_gettop(L);

    lua_getfield(L, table, "shape");
    if (lua_istable(L, -1)) {
        const std::vector<b2Vec2> points = ReadPoints(L, lua_gettop(L), plan);
        if (points.size() < 3) {
            KestroLuaError(L, "physics.addBody() with a \"shape\" requires at least 3 vertices.");
        } else if (!PhysicsGuard::SetPolygon(piece.polygon, points.data(), static_cast<int>(points.size()))) {
            KestroLuaError(L, "physics.addBody() of a \"shape\" with no area, or nearly no area, has been rejected.");
        } else {
            piece.kind = Piece::kPolygon;
            AddPiece(plan, piece);
        }
        lua_settop(L, top);
        return;
    }
    lua_pop(L, 1);

    lua_getfield(L, table, "box");
    if (lua_istable(L, -1)) {
        const int box = lua_gettop(L);
        const float hx = FieldNumber(L, box, "halfWidth") / plan.scale;
        const float hy = FieldNumber(L, box, "halfHeight") / plan.scale;
        const float angle = static_cast<float>(FieldNumber(L, box, "angle") * kRadiansPerDegree);
        // The box's own x and y count only as a pair.
        b2Vec2 centre(plan.offset.x / plan.scale, plan.offset.y / plan.scale);
        lua_getfield(L, box, "x");
        lua_getfield(L, box, "y");
        // The pair replaces the centre taken from the offset rather than adding to it. At scale
        // 30, x = 30 and y = 60 put the centre at 1, 2 whatever the anchor is. Numeric strings do
        // not count here.
        if (lua_type(L, -2) == LUA_TNUMBER && lua_type(L, -1) == LUA_TNUMBER) {
            centre.Set(static_cast<float>(lua_tonumber(L, -2)) / plan.scale,
                       static_cast<float>(lua_tonumber(L, -1)) / plan.scale);
        }
        AddBox(L, plan, piece, hx, hy, centre, angle);
        lua_settop(L, top);
        return;
    }
    lua_pop(L, 1);

    lua_getfield(L, table, "chain");
    if (lua_istable(L, -1)) {
        std::vector<b2Vec2> points = ReadPoints(L, lua_gettop(L), plan);
        lua_getfield(L, table, "connectFirstAndLastChainVertex");
        // Only the boolean true closes the chain; a number or a string leaves it open.
        const bool loop = lua_isboolean(L, -1) && lua_toboolean(L, -1);
        AddChain(L, plan, piece, std::move(points), loop, kChainTooShort);
        lua_settop(L, top);
        return;
    }
    lua_pop(L, 1);

    lua_getfield(L, table, "radius");
    // Numeric strings are accepted too. Any other type moves on to "outline".
    if (lua_isnumber(L, -1)) {
        float radius = static_cast<float>(lua_tonumber(L, -1)) / plan.scale;
        // Zero is kept as it is. NaN also gets past this comparison and is caught by the finite
        // check below.
        if (radius < 0.0f) {
            radius = kDefaultRadius;
        }
        lua_settop(L, top);
        const b2Vec2 centre(plan.offset.x / plan.scale, plan.offset.y / plan.scale);
        if (!PhysicsGuard::IsFinite(radius) || !PhysicsGuard::IsFinite(centre)) {
            ReportNotFinite(L);
            return;
        }
        piece.kind = Piece::kCircle;
        piece.circle.m_radius = radius;
        piece.circle.m_p = centre;
        AddPiece(plan, piece);
        return;
    }
    lua_pop(L, 1);

    lua_getfield(L, table, "outline");
    if (lua_istable(L, -1)) {
        if (!AddOutline(L, plan, piece.params, lua_gettop(L))) {
            KestroLuaError(L, "physics.addBody() : invalid \"outline\"");
        }
        lua_settop(L, top);
        return;
    }
    lua_pop(L, 1);

    // The object's own outline: a polygon's loop when static, a line's chain.
    auto* shape = dynamic_cast<ShapeObject*>(plan.object);
    TesselatorShape* tesselator = shape ? shape->GetPath().GetTesselator() : nullptr;
    // Reached only for a body named "static"; with any other type a polygon gets the default box
    // unless its table gives a shape. The cast relies on the type test beside it.
    if (plan.type == b2_staticBody && tesselator && tesselator->GetType() == Tesselator::kTypePolygon) {
        const auto* polygon = static_cast<TesselatorPolygon*>(tesselator);
        AddChain(L, plan, piece, ScaledPoints(polygon->GetContour(), plan), true, kChainTooShort);
        return;
    }
    if (auto* line = dynamic_cast<LineObject*>(plan.object)) {
        // Overrides the type the script named, and for the whole body, including pieces from other
        // tables. It takes effect because addBody looks at the type only after reading them all. A
        // line added without any table does not come here and gets the default box.
        plan.type = b2_staticBody;
        AddChain(L, plan, piece, ScaledPoints(line->GetPath().GetPoints(), plan), false,
                 "physics.addBody() with a LineObject requires at least 2 vertices.");
        return;
    }
    AddDefaultBox(L, plan, piece);
}

// The distance in pixels from the object's origin to where its shapes are centred. It starts at
// zero, and the anchor part and the group part add up when both apply.
b2Vec2 BodyOffset(lua_State* L, DisplayObject& object) {
    b2Vec2 offset(0.0f, 0.0f);
    if (object.ShouldOffsetWithAnchor()) {
        const Vertex2 anchor = object.GetAnchorOffset();
        offset.Set(anchor.x, anchor.y);
    }
    const Display& display = LuaContext::GetRuntime(L)->GetDisplay();
    // A group's content need not lie around its origin, so the middle of its bounds is added: x
    // from -10 to 30 shifts by 10. Empty bounds have no middle and are skipped.
    if (display.GetDefaults().IsImageSheetFrameTrimCorrected() && object.AsGroupObject()) {
        Rect bounds;
        object.GetSelfBounds(bounds);
        if (bounds.NotEmpty()) {
            offset.x += 0.5f * (bounds.xMin + bounds.xMax);
            offset.y += 0.5f * (bounds.yMin + bounds.yMax);
        }
    }
    return offset;
}

void ApplyParams(b2FixtureDef& def, const FixtureParams& params) {
    def.density = params.density;
    def.friction = params.friction;
    def.restitution = params.restitution;
    def.isSensor = params.isSensor;
    def.filter = params.filter;
}

void MakeFixtures(b2Body& body, const Piece& piece) {
    b2FixtureDef def;
    ApplyParams(def, piece.params);
    // The element number is stored as a plain integer in the pointer-sized field; it is not an
    // address and must not be dereferenced.
    def.userData.pointer = static_cast<uintptr_t>(piece.element);
    switch (piece.kind) {
        case Piece::kPolygon:
            def.shape = &piece.polygon;
            body.CreateFixture(&def);
            break;
        case Piece::kCircle:
            def.shape = &piece.circle;
            body.CreateFixture(&def);
            break;
        case Piece::kEdges: {
            // Two-sided segments: chains collide from both sides.
            const size_t n = piece.points.size();
            // Four points give four segments as a loop and three as an open chain. The modulo
            // matters only for the loop, where it joins point 3 back to point 0.
            const size_t segments = piece.loop ? n : n - 1;
            for (size_t i = 0; i < segments; ++i) {
                b2EdgeShape edge;
                edge.SetTwoSided(piece.points[i], piece.points[(i + 1) % n]);
                // The edge may live on the stack because CreateFixture copies the shape it is
                // given.
                def.shape = &edge;
                body.CreateFixture(&def);
            }
            break;
        }
    }
}

} // namespace

// Runs in fixed stages: check the world, plan the pieces, validate the position, make the body
// with its fixtures, then hand it to the object's extensions record. Steps that can raise a Lua
// error belong before CreateBody, so new parameters should be read in the planning stage.
int LuaLibPhysics::addBody(lua_State* L) {
    if (!CheckWorld(L, "physics.addBody()") || !CheckUnlocked(L, "physics.addBody()")) {
        lua_pushboolean(L, false);
        return 1;
    }
    DisplayObject* object = LuaDisplayObjectProxyVTable::ToDisplayObject(L, 1);
    // An object that already has a body is refused with a plain false and no message; removeBody
    // has to come first.
    if (!object || object->GetExtensions()) {
        lua_pushboolean(L, false);
        return 1;
    }
    PhysicsWorld& world = GetPhysicsWorld(L);

    BodyPlan plan;
    plan.object = object;
    plan.scale = world.GetPixelsPerMeter();
    plan.offset = BodyOffset(L, *object);
    int first = 2;
    if (lua_isstring(L, 2)) { // a number names a (dynamic) type too
        plan.type = DisplayObjectExtensions::BodyTypeForName(lua_tostring(L, 2));
        first = 3;
    }
    const int last = lua_gettop(L);
    // The first argument after the optional type decides. If it is not a table, the rest is
    // ignored and the default box is used, even when a table follows later.
    if (first <= last && lua_istable(L, first)) {
        // Checks every argument before reading one, so a wrong argument in last place raises
        // before any shape is read or reported.
        for (int i = first; i <= last; ++i) {
            if (!lua_istable(L, i)) {
                luaL_typerror(L, i, "table");
            }
        }
        for (int i = first; i <= last; ++i) {
            ReadShapeTable(L, plan, i);
        }
    } else {
        Piece piece;
        AddDefaultBox(L, plan, piece);
    }

    const b2Vec2 position(object->GetGeometricProperty(DisplayObject::kOriginX) / plan.scale,
                          object->GetGeometricProperty(DisplayObject::kOriginY) / plan.scale);
    const float angle =
        static_cast<float>(object->GetGeometricProperty(DisplayObject::kRotation) * kRadiansPerDegree);
    // Tested after the tables but before CreateBody, so returning here leaves nothing to undo.
    if (!PhysicsGuard::IsFinite(position) || !PhysicsGuard::IsFinite(angle)) {
        KestroLuaError(L, "physics.addBody() given a display object whose position or rotation is not a finite "
                          "number");
        lua_pushboolean(L, false);
        return 1;
    }

    // Made static so that the mass is worked out once, with every fixture
    // in place, when the body takes its type.
    b2BodyDef def;
    def.type = b2_staticBody;
    def.position = position;
    def.angle = angle;
    def.userData.pointer = reinterpret_cast<uintptr_t>(object);
    b2Body* body = world.GetWorld()->CreateBody(&def);
    for (const Piece& piece : plan.pieces) {
        MakeFixtures(*body, piece);
    }
    // Has to come before SetType, so that the mass worked out there already takes the fixed
    // rotation into account. Static and kinematic bodies skip the test, as they do not turn under
    // forces.
    if (plan.type == b2_dynamicBody && !PhysicsGuard::HasSoundMass(*body, false)) {
        KestroLuaWarning(L, "physics.addBody() cannot compute a rotational inertia for these shapes; the body "
                            "keeps a fixed rotation");
        body->SetFixedRotation(true);
    }
    body->SetType(plan.type);

    if (!object->InitializeExtensions()) {
        // Without an extensions record nothing would hold the body, so it is destroyed here rather
        // than left in the world with a pointer to the object.
        world.GetWorld()->DestroyBody(body);
        lua_pushboolean(L, false);
        return 1;
    }
    // From here the record holds the body and the world it belongs to, and addBody must not
    // destroy the body any more.
    DisplayObjectExtensions::Of(*object)->SetBody(body, world);
    lua_pushboolean(L, true);
    return 1;
}

int LuaLibPhysics::removeBody(lua_State* L) {
    // Refused inside a collision event, as addBody is: a game that removes
    // bodies there must wait for the step to end (timer.performWithDelay).
    if (!CheckWorld(L, "physics.removeBody()") || !CheckUnlocked(L, "physics.removeBody()")) {
        lua_pushboolean(L, false);
        return 1;
    }
    DisplayObject* object = LuaDisplayObjectProxyVTable::ToDisplayObject(L, 1);
    if (!object) {
        lua_pushboolean(L, false);
        return 1;
    }
    // An object without a record only earns a warning, unlike a missing or locked world, which is
    // reported as an error.
    if (!object->GetExtensions()) {
        KestroLuaWarning(L, "physics.removeBody() given a display object that is not a physics object");
        lua_pushboolean(L, false);
        return 1;
    }
    // Releasing the record gives up its body too, so no DestroyBody call is made here; adding one
    // would compete with the record over the same body.
    object->ReleaseExtensions();
    lua_pushboolean(L, true);
    return 1;
}

} // namespace Vun
