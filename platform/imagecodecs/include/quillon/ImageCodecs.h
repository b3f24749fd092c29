#pragma once
// OpenCV's image codecs are loaded on the first picture read or written (ImageCodecs.cpp).

namespace quillon {

// Loads them on a thread of their own, so that a program's first picture does not wait for it
// on the thread that asks.
void preloadImageCodecs();
// Loads them now (at once when they are loaded already); false when they cannot be.
bool loadImageCodecs();

}  // namespace quillon
