// The engine log as the renderer uses it.
#pragma once

#if __has_include("Vun_Log.h")
#include "Vun_Log.h"
#else
#include <cstdarg>
#include <cstdio>
inline int Vun_LogPrintf(const char* format, ...)
{
	va_list args;
	va_start(args, format);
	const int n = std::vprintf(format, args);
	va_end(args);
	std::fflush(stdout);
	return n;
}
#endif
