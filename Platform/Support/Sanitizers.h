// Whether the program is built with the address sanitizer (GCC defines
// __SANITIZE_ADDRESS__, clang answers __has_feature): code that keeps
// memory of its own leaves it to the sanitizer's heap then, which fences
// and watches every block.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define BRINDLET_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BRINDLET_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef BRINDLET_ADDRESS_SANITIZER
#define BRINDLET_ADDRESS_SANITIZER 0
#endif
