// The built-in effect kernels compiled into the executable, by category.
#pragma once

#include "Vun_ShaderTypes.h"

#include <cstdint>

extern "C" {
#include "lauxlib.h"
}

namespace Vun {

class ShaderKernels {
public:
    // The category's openers (name, chunk opener returning the kernel
    // definition), ending with a null entry; an empty list for any other
    // category.
    static const luaL_Reg* Openers(int32_t category);
    static int32_t Count(int32_t category);
};

} // namespace Vun
