// <windows.h> without the macros that would rename the platform's methods.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#undef GetFileAttributes
#undef SetFileAttributes
#undef GetEnvironmentVariable
