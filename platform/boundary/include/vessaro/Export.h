// SPDX-License-Identifier: LGPL-2.1-or-later
// Symbol export for the Vessaro libraries. Everything not marked VESSARO_API
// stays inside its library.
#pragma once

#if defined(_WIN32)
#define VESSARO_API __declspec(dllexport)
#else
#define VESSARO_API __attribute__((visibility("default")))
#endif
