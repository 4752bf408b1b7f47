#pragma once
// The system headers of the Windows layer, in the one order they compile in: Winsock before
// windows.h, IP Helper after both. Every Windows source includes this instead of them.

// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <iphlpapi.h>
// clang-format on
