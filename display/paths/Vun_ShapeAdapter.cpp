/*
 * Lets Lua scripts read and edit the outline of a shape through its path's userdata. The adapters
 * hold nothing but their kind, so each call fetches the path from the proxy and the measurements
 * from the path's tesselator. A read tries the kind's own keys first and then the shared ones; a
 * write reaches only the kind's own keys. A successful write changes the tesselator, then marks
 * the path dirty and invalidates its observer, and without these last two steps the change would
 * not be announced for redrawing.
 */
#include "Vun_ShapeAdapter.h"

#include "Vun_MDisplayObserver.h"
#include "Vun_PropertyKeyHash.h"
#include "Vun_ShapePath.h"
#include "Vun_Tesselator.h"

#include "lua.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Vun {

namespace {

const char* const kCommonKeys[] = {"type", "textureBounds", "textureVertices"};
// Must match the length of kCommonKeys, since GetHash copies that many entries.
constexpr int kCommonKeyCount = 3;

// Indexed by ShapeAdapter::Kind, so the order must follow that enum.
const char* const kTypeNames[] = {"circle", "polygon", "rect", "roundedRect", "mesh"};

const char* const kCircleKeys[] = {"radius"};
// The position of the first eight names is the offset index given to the tesselator, for example
// "x2" is 2 and "y4" is 7. Reordering them would move the wrong corner.
const char* const kRectKeys[] = {"x1", "y1", "x2", "y2", "x3", "y3", "x4", "y4", "width", "height"};
const char* const kRoundedRectKeys[] = {"width", "height", "radius"};

// A path may have no observer, and then there is nothing to notify.
void InvalidateObserver(ShapePath& path, uint16_t bits) {
  if (MDisplayObserver* object = path.GetObserver()) object->Invalidate(bits);
}

} // namespace

// Goes through DrawPath, the type WillFinalize also uses, before narrowing to ShapePath. Neither
// cast is checked at run time, so this adapter must be paired only with proxies of shape paths.
ShapePath* ShapeAdapter::ToPath(const LuaUserdataProxy& proxy) {
  auto* path = static_cast<DrawPath*>(proxy.GetObject());
  return path ? static_cast<ShapePath*>(path) : nullptr;
}

const char* ShapeAdapter::GetTypeName() const {
  return kTypeNames[fKind];
}

int ShapeAdapter::ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const {
  ShapePath* path = ToPath(proxy);
  if (!path || !path->GetTesselator() || !key) return 0;
  // The result is the number of values pushed on the Lua stack, so a non-zero count means the key
  // was handled and the shared keys are not tried.
  if (int n = OwnValueForKey(*path, L, key)) return n;

  if (std::strcmp(key, "type") == 0) {
    lua_pushstring(L, GetTypeName());
    return 1;
  }
  const bool bounds = std::strcmp(key, "textureBounds") == 0;
  if (bounds || std::strcmp(key, "textureVertices") == 0) {
    Array<Vertex2> coords(path->GetAllocator());
    path->GetTextureVertices(coords);
    if (bounds) {
      Rect r = ShapePath::GetTextureBounds(coords);
      // Empty bounds are reported as four zeros, so a script gets a table with all its fields in
      // any case.
      if (r.IsEmpty()) r = Rect(0.0f, 0.0f, 0.0f, 0.0f);
      lua_createtable(L, 0, 4);
      lua_pushnumber(L, r.xMin);
      lua_setfield(L, -2, "uMin");
      lua_pushnumber(L, r.yMin);
      lua_setfield(L, -2, "vMin");
      lua_pushnumber(L, r.xMax);
      lua_setfield(L, -2, "uMax");
      lua_pushnumber(L, r.yMax);
      lua_setfield(L, -2, "vMax");
    } else {
      const int32_t n = coords.Length();
      // The table is a flat list of u and v in turn, counted from 1 as Lua does: vertex i = 1
      // fills slots 3 and 4, and n vertices fill 2 * n slots.
      lua_createtable(L, 2 * n, 0);
      const Vertex2* p = coords.ReadAccess();
      for (int32_t i = 0; i < n; ++i) {
        lua_pushnumber(L, p[i].x);
        lua_rawseti(L, -2, 2 * i + 1);
        lua_pushnumber(L, p[i].y);
        lua_rawseti(L, -2, 2 * i + 2);
      }
    }
    return 1;
  }
  return 0;
}

bool ShapeAdapter::SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key, int valueIndex) const {
  ShapePath* path = ToPath(proxy);
  if (!path || !path->GetTesselator() || !key) return false;
  // The shared keys are not looked at here, which is what makes them read-only.
  return OwnSetValueForKey(*path, L, key, valueIndex);
}

void ShapeAdapter::WillFinalize(LuaUserdataProxy& proxy) const {
  // The path outlives its userdata here, so it has to drop its link before the userdata goes away.
  if (auto* path = static_cast<DrawPath*>(proxy.GetObject())) path->DetachProxy();
}

const PropertyKeyHash* ShapeAdapter::GetHash(lua_State* L) const {
  // These statics belong to the base class and are shared by all kinds, hence one slot for each
  // Kind. The name lists are static too, because the hash is built on a pointer to their data; a
  // list must not change once its hash exists.
  static PropertyKeyHash* hashes[5] = {};
  static std::vector<const char*> lists[5];
  PropertyKeyHash*& hash = hashes[fKind];
  if (!hash) {
    std::vector<const char*>& keys = lists[fKind];
    int count = 0;
    // The own keys come first, then the shared ones: 10 + 3 = 13 for a rectangle. A kind with no
    // keys of its own gives a null pointer and a count of 0, which assigns an empty range.
    const char* const* own = OwnKeys(count);
    keys.assign(own, own + count);
    keys.insert(keys.end(), kCommonKeys, kCommonKeys + kCommonKeyCount);
    hash = new PropertyKeyHash(nullptr, keys.data(), static_cast<uint32_t>(keys.size()),
                               static_cast<uint32_t>(keys.size()), 0, 0, __FILE__, __LINE__);
  }
  return hash;
}

// ---------------------------------------------------------------------------
// Circle

const ShapeAdapterCircle& ShapeAdapterCircle::Constant() {
  // Made on the first call and shared by all paths of this kind, which works because the adapter
  // keeps no data about a path.
  static const ShapeAdapterCircle sAdapter;
  return sAdapter;
}

const char* const* ShapeAdapterCircle::OwnKeys(int& count) const {
  count = 1;
  return kCircleKeys;
}

int ShapeAdapterCircle::OwnValueForKey(ShapePath& path, lua_State* L, const char* key) const {
  if (std::strcmp(key, "radius") != 0) return 0;
  lua_pushnumber(L, static_cast<TesselatorCircle*>(path.GetTesselator())->GetRadius());
  return 1;
}

bool ShapeAdapterCircle::OwnSetValueForKey(ShapePath& path, lua_State* L, const char* key, int valueIndex) const {
  if (std::strcmp(key, "radius") != 0) return false;
  // Any number is taken; the tesselator gives negative, NaN and huge radii a
  // defined subdivision.
  static_cast<TesselatorCircle*>(path.GetTesselator())->SetRadius(static_cast<float>(lua_tonumber(L, valueIndex)));
  // Both fill and stroke follow the radius, so both are marked for rebuilding. lua_tonumber gives
  // 0 for a value that is not a number, so such a value sets the radius to 0.
  path.SetDirty(FillStrokePath::kFill | FillStrokePath::kStroke);
  InvalidateObserver(path, MDisplayObserver::kGeometryFlag | MDisplayObserver::kStageBoundsFlag);
  return true;
}

// ---------------------------------------------------------------------------
// Polygon

const ShapeAdapterPolygon& ShapeAdapterPolygon::Constant() {
  static const ShapeAdapterPolygon sAdapter;
  return sAdapter;
}

// ---------------------------------------------------------------------------
// Rectangle

const ShapeAdapterRect& ShapeAdapterRect::Constant() {
  static const ShapeAdapterRect sAdapter;
  return sAdapter;
}

const char* const* ShapeAdapterRect::OwnKeys(int& count) const {
  count = 10;
  return kRectKeys;
}

int ShapeAdapterRect::OwnValueForKey(ShapePath& path, lua_State* L, const char* key) const {
  auto* rect = static_cast<TesselatorRect*>(path.GetTesselator());
  for (int i = 0; i < 8; ++i) {
    if (std::strcmp(key, kRectKeys[i]) == 0) {
      lua_pushnumber(L, rect->GetOffset(i));
      return 1;
    }
  }
  if (std::strcmp(key, "width") == 0) {
    // The tesselator holds half sizes while scripts see full ones, so reads double and writes
    // halve: a width of 100 is passed on as 50.
    lua_pushnumber(L, 2.0f * rect->GetHalfWidth());
    return 1;
  }
  if (std::strcmp(key, "height") == 0) {
    lua_pushnumber(L, 2.0f * rect->GetHalfHeight());
    return 1;
  }
  return 0;
}

bool ShapeAdapterRect::OwnSetValueForKey(ShapePath& path, lua_State* L, const char* key, int valueIndex) const {
  auto* rect = static_cast<TesselatorRect*>(path.GetTesselator());
  const float value = static_cast<float>(lua_tonumber(L, valueIndex));
  for (int i = 0; i < 8; ++i) {
    if (std::strcmp(key, kRectKeys[i]) == 0) {
      rect->SetOffset(i, value);
      // Moving a corner also marks the fill's texture coordinates and the observer's program flag,
      // which a change of width or height does not.
      path.SetDirty(FillStrokePath::kFill | FillStrokePath::kFillTexture | FillStrokePath::kStroke);
      InvalidateObserver(path, MDisplayObserver::kGeometryFlag | MDisplayObserver::kProgramFlag |
                                   MDisplayObserver::kStageBoundsFlag);
      return true;
    }
  }
  const bool width = std::strcmp(key, "width") == 0;
  if (width || std::strcmp(key, "height") == 0) {
    if (width) {
      rect->SetHalfWidth(value * 0.5f);
    } else {
      rect->SetHalfHeight(value * 0.5f);
    }
    path.SetDirty(FillStrokePath::kFill | FillStrokePath::kStroke);
    // A size change raises the transform flag, which the corner offsets above leave alone.
    InvalidateObserver(path, MDisplayObserver::kGeometryFlag | MDisplayObserver::kTransformFlag |
                                 MDisplayObserver::kStageBoundsFlag);
    return true;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Rounded rectangle

const ShapeAdapterRoundedRect& ShapeAdapterRoundedRect::Constant() {
  static const ShapeAdapterRoundedRect sAdapter;
  return sAdapter;
}

const char* const* ShapeAdapterRoundedRect::OwnKeys(int& count) const {
  count = 3;
  return kRoundedRectKeys;
}

int ShapeAdapterRoundedRect::OwnValueForKey(ShapePath& path, lua_State* L, const char* key) const {
  auto* rr = static_cast<TesselatorRoundedRect*>(path.GetTesselator());
  if (std::strcmp(key, "width") == 0) {
    lua_pushnumber(L, 2.0f * rr->GetHalfWidth());
  } else if (std::strcmp(key, "height") == 0) {
    lua_pushnumber(L, 2.0f * rr->GetHalfHeight());
  } else if (std::strcmp(key, "radius") == 0) {
    lua_pushnumber(L, rr->GetRadius());
  } else {
    return 0;
  }
  return 1;
}

bool ShapeAdapterRoundedRect::OwnSetValueForKey(ShapePath& path, lua_State* L, const char* key,
                                                int valueIndex) const {
  auto* rr = static_cast<TesselatorRoundedRect*>(path.GetTesselator());
  const float value = static_cast<float>(lua_tonumber(L, valueIndex));
  if (std::strcmp(key, "width") == 0) {
    rr->SetHalfWidth(value * 0.5f);
  } else if (std::strcmp(key, "height") == 0) {
    rr->SetHalfHeight(value * 0.5f);
  } else if (std::strcmp(key, "radius") == 0) {
    // The radius is capped at half the shorter side: at 100 by 40, a request for 30 becomes 20.
    // The cap uses the size at this moment, so a script that enlarges both must set the size
    // before the radius.
    rr->SetRadius(std::min(value, std::min(rr->GetHalfWidth(), rr->GetHalfHeight())));
  } else {
    return false;
  }
  // Reached only after one of the three keys matched; an unknown key has already returned with
  // nothing marked.
  path.SetDirty(FillStrokePath::kFill | FillStrokePath::kStroke);
  InvalidateObserver(path, MDisplayObserver::kGeometryFlag | MDisplayObserver::kStageBoundsFlag);
  return true;
}

} // namespace Vun
