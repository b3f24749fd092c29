/*
 * Gives each finding class its visibility, alpha and colour entry, when the shared instance is
 * first used and again at each reset.
 */
#include "MultiLayerParameters.h"

#include "Look.h"

namespace {

void fillMaps(MultiLayerParameters &parameters)
{
    for (int c = 0; c < FindingClassCount; ++c)
        parameters.visibleMap[c] = false;
    for (int c = 0; c < FindingClassCount; ++c)
        parameters.alphaMap[c] = 255;
    for (int c = 0; c < FindingClassCount; ++c)
        parameters.colorMap[c] = classDefaultColor(c);
}

}  // namespace

// Passes itself on, because calling instance() here would re-enter the initialisation of its own
// static.
MultiLayerParameters::MultiLayerParameters() { fillMaps(*this); }

MultiLayerParameters &MultiLayerParameters::instance()
{
    static MultiLayerParameters parameters;
    return parameters;
}

void resetDisplayMaps() { fillMaps(MultiLayerParameters::instance()); }
