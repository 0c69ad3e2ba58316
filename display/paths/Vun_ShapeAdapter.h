// The Lua view of a shape's path (object.path): the read-only keys "type",
// "textureBounds" and "textureVertices" shared by every kind, and the keys
// that edit the kind's outline.
#ifndef Vun_ShapeAdapter_H
#define Vun_ShapeAdapter_H

#include "Vun_LuaUserdataProxy.h"

namespace Vun {

class ShapePath;

// The public overrides do the checks and the shared keys, then call the protected Own methods for
// the rest. Those may therefore count on a path with a tesselator and a key that is not null.
class ShapeAdapter : public MLuaUserdataAdapter {
 public:
  // The values index the type names and the cached key hashes, so a new kind needs a slot in each.
  enum Kind { kCircle = 0, kPolygon, kRect, kRoundedRect, kMesh };

  explicit ShapeAdapter(Kind kind) : fKind(kind) {}

  int ValueForKey(const LuaUserdataProxy& proxy, lua_State* L, const char* key) const override;
  bool SetValueForKey(LuaUserdataProxy& proxy, lua_State* L, const char* key, int valueIndex) const override;
  void WillFinalize(LuaUserdataProxy& proxy) const override;
  const PropertyKeyHash* GetHash(lua_State* L) const override;

  const char* GetTypeName() const;

  // Null when the proxy has no object any more, which callers must check.
  static ShapePath* ToPath(const LuaUserdataProxy& proxy);

 protected:
  // The kind's own keys; 0 (or false) for keys it does not know.
  virtual int OwnValueForKey(ShapePath& path, lua_State* L, const char* key) const { return 0; }
  virtual bool OwnSetValueForKey(ShapePath& path, lua_State* L, const char* key, int valueIndex) const {
    return false;
  }
  // Must set count to the length of the returned array. The name pointers are kept in a static
  // list, so the strings have to live as long as the program.
  virtual const char* const* OwnKeys(int& count) const {
    count = 0;
    return nullptr;
  }

 private:
  Kind fKind;
};

// Casts the path's tesselator to TesselatorCircle unchecked, so it must be given only to circle
// paths.
class ShapeAdapterCircle : public ShapeAdapter {
 public:
  static const ShapeAdapterCircle& Constant();
  ShapeAdapterCircle() : ShapeAdapter(kCircle) {}

 protected:
  int OwnValueForKey(ShapePath& path, lua_State* L, const char* key) const override;
  bool OwnSetValueForKey(ShapePath& path, lua_State* L, const char* key, int valueIndex) const override;
  const char* const* OwnKeys(int& count) const override;
};

// Overrides none of the Own methods, so scripts can read the shared keys and every write is
// refused.
class ShapeAdapterPolygon : public ShapeAdapter {
 public:
  static const ShapeAdapterPolygon& Constant();
  ShapeAdapterPolygon() : ShapeAdapter(kPolygon) {}
};

// Needs a path whose tesselator is a TesselatorRect.
class ShapeAdapterRect : public ShapeAdapter {
 public:
  static const ShapeAdapterRect& Constant();
  ShapeAdapterRect() : ShapeAdapter(kRect) {}

 protected:
  int OwnValueForKey(ShapePath& path, lua_State* L, const char* key) const override;
  bool OwnSetValueForKey(ShapePath& path, lua_State* L, const char* key, int valueIndex) const override;
  const char* const* OwnKeys(int& count) const override;
};

// Needs a path whose tesselator is a TesselatorRoundedRect.
class ShapeAdapterRoundedRect : public ShapeAdapter {
 public:
  static const ShapeAdapterRoundedRect& Constant();
  ShapeAdapterRoundedRect() : ShapeAdapter(kRoundedRect) {}

 protected:
  int OwnValueForKey(ShapePath& path, lua_State* L, const char* key) const override;
  bool OwnSetValueForKey(ShapePath& path, lua_State* L, const char* key, int valueIndex) const override;
  const char* const* OwnKeys(int& count) const override;
};

} // namespace Vun

#endif // Vun_ShapeAdapter_H
