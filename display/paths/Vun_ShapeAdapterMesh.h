// The Lua view of a mesh's path: methods that read and move its vertices and
// texture coordinates, or replace them all at once.
#ifndef Vun_ShapeAdapterMesh_H
#define Vun_ShapeAdapterMesh_H

#include "Vun_ShapeAdapter.h"

namespace Vun {

class ShapeAdapterMesh : public ShapeAdapter {
 public:
  static const ShapeAdapterMesh& Constant();
  ShapeAdapterMesh() : ShapeAdapter(kMesh) {}

 protected:
  int OwnValueForKey(ShapePath& path, lua_State* L, const char* key) const override;
  const char* const* OwnKeys(int& count) const override;
};

} // namespace Vun

#endif // Vun_ShapeAdapterMesh_H
