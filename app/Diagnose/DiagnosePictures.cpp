/*
 * Initialises the diagnose resource on the first call; later calls do nothing.
 */
#include "Diagnose/DiagnosePictures.h"

#include <QtGlobal>

void registerDiagnosePictures()
{
    static const bool registered = [] {
        Q_INIT_RESOURCE(diagnose);
        return true;
    }();
    (void)registered;
}
