/*
 * Exports the SDK's symbols while it is built; empty elsewhere.
 */
#pragma once

#if defined(QUILLON_PLUGIN_SDK_BUILD)
#define QUILLON_PLUGIN_SDK_EXPORT __attribute__((visibility("default")))
#else
#define QUILLON_PLUGIN_SDK_EXPORT
#endif
