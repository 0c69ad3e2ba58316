// The shell every effect program is assembled in: attributes, uniforms,
// varyings, masks and main(), around the effect's VertexKernel and
// FragmentKernel. Program assembly is shell text immediately followed by the
// kernel text. Also the default kernel (texture times colour).
#pragma once

namespace Vun
{

extern const char kShellDefaultVertex[];
extern const char kShellDefaultFragment[];
extern const char kKernelDefaultVertex[];
extern const char kKernelDefaultFragment[];

} // namespace Vun
