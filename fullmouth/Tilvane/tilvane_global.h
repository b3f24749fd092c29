/*
 * Makes TILVANE_EXPORT export while the library is built, otherwise import.
 */
#pragma once
#include <QtCore/qglobal.h>

#if defined(TILVANE_LIBRARY)
#define TILVANE_EXPORT Q_DECL_EXPORT
#else
#define TILVANE_EXPORT Q_DECL_IMPORT
#endif
