// Loading the two transport libraries by name at run time. A library is loaded once per process
// and kept; null when it is missing or lacks one of the calls.
#pragma once

#include "ostralink/BridgeApi.h"
#include "ostralink/ControllerApi.h"
#include "ostralink/OstraLinkOptions.h"

#include <QString>

const OstraBridgeApi *loadOstraBridgeApi(const QString &libraryName, const OstraLogSink &log = {});
const OstraControllerApi *loadOstraControllerApi(const QString &libraryName, const OstraLogSink &log = {});
