/*
 * Gives plugins a base whose assignment copies nothing from its argument and returns the object
 * unchanged.
 */
#include "quillon/plugins/QuillonPluginInterface.h"

QuillonPluginInterface::QuillonPluginInterface() = default;
QuillonPluginInterface::QuillonPluginInterface(const QuillonPluginInterface &) = default;

QuillonPluginInterface &QuillonPluginInterface::operator=(const QuillonPluginInterface &)
{
    return *this;
}

QuillonPluginInterface::~QuillonPluginInterface() = default;
