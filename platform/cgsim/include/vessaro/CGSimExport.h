// Symbol export of the simulated capture card SDK.
#pragma once

#if defined(_WIN32)
#define CGSIM_API __declspec(dllexport)
#else
#define CGSIM_API __attribute__((visibility("default")))
#endif
