#pragma once
// Binary records that cross the SDK's host interface. Sizes are those of the 64-bit build.
#include <cstddef>
#include <cstdint>

namespace fpd {

// One typed value: 0 int, 1 float, 2 text (NUL-terminated UTF-8). No pointers: 524 bytes.
struct AttrValue {
    uint32_t type;
    int32_t intValue;
    float floatValue;
    char text[512];
};
static_assert(sizeof(AttrValue) == 524, "AttrValue is 524 bytes");
static_assert(offsetof(AttrValue, text) == 12, "AttrValue text at 12");

enum AttrValueType : uint32_t { kValueInt = 0, kValueFloat = 1, kValueText = 2 };

// One image property: identifier and value, 528 bytes.
struct ImageProperty {
    uint32_t id;
    AttrValue value;
};
static_assert(sizeof(ImageProperty) == 528, "ImageProperty is 528 bytes");

// The flat image handed to the host. 24 bytes in 32-bit builds; the two pointers make it
// 40 bytes here (width 0, height 4, bytes per pixel 8, pixels 16, property count 24,
// properties 32).
struct FpdImageRecord {
    uint32_t width;
    uint32_t height;
    uint32_t bytesPerPixel;
    void *pixels;
    uint32_t propertyCount;
    ImageProperty *properties;
};
static_assert(sizeof(FpdImageRecord) == 40, "FpdImageRecord is 40 bytes in the 64-bit build");
static_assert(offsetof(FpdImageRecord, pixels) == 16 && offsetof(FpdImageRecord, properties) == 32,
              "FpdImageRecord pointer fields are pointer-aligned");

}  // namespace fpd
