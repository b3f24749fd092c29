#pragma once
// What libQuillonPlatform.so offers to the rest of the suite; everything else in it stays hidden.
#define QUILLON_PLATFORM_EXPORT __attribute__((visibility("default")))
