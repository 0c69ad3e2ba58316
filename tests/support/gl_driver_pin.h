// Keeping the GL driver loaded to the end of the test process.
#pragma once

#include <cstring>
#include <dlfcn.h>
#include <link.h>

namespace KestroTest {

// Keeps the GL driver loaded to the end of the process, so that the leak
// check still sees what the driver holds.
inline void PinGLDriver()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "_dri.so"))
            {
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            }
            return 0;
        },
        nullptr);
}

} // namespace KestroTest
