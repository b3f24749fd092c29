// The two exports the exposure-control tool binds by name.
#include "quenby/Rotation.h"

#define QUENBY_EXPORT extern "C" __attribute__((visibility("default")))

QUENBY_EXPORT int TreviRotation(int productNumber, int angle, uint8_t *mask, int cellWidth) {
    return quenby::Rotate(productNumber, angle, mask, cellWidth);
}

QUENBY_EXPORT int TreviRotationRecover(int productNumber, int angle, uint8_t *mask, int cellWidth) {
    return quenby::Recover(productNumber, angle, mask, cellWidth);
}
