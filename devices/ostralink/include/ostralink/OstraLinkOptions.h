// What differs between the hosts of the Ostra USB link: the main program passes its settings,
// its data root and its logger; the stand-alone library keeps the defaults.
#pragma once

#include <QString>

#include <functional>

// One log line: the source file name it comes from and the text.
using OstraLogSink = std::function<void(const char *source, const QString &line)>;

struct OstraLinkOptions {
    int thresholdGray = 50;         // grey threshold handed to the decoder
    QString rawScanRoot;            // raw scans go to <root>/OstraSrcImage/; empty: the current folder
    OstraLogSink log;               // no sink: no log lines
    // Transport libraries, loaded by name at run time (QUILLON_MODULE_PATH first, then the
    // link library's and the program's folders). Empty names leave the transport out.
    QString bridgeLibrary = QStringLiteral("ftd2xx.so");
    QString controllerLibrary = QStringLiteral("OstraCyUsb.so");
    int emptyReadPauseMs = 40;      // pause after an empty read while a scan streams in
    int maxScanBytes = 64 << 20;    // a longer stream is a data error
    // A scan stream silent this long before its trailer came is cut off: a data error.
    int scanPauseMs = 5000;
};
