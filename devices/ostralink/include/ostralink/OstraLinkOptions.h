// What differs between the hosts of the Ostra USB link: the main program passes its settings,
// its data root and its logger; the stand-alone library keeps the defaults.
#pragma once

#include <QString>

#include <functional>

// One log line: the source file name it comes from and the text.
using OstraLogSink = std::function<void(const char *source, const QString &line)>;

struct OstraLinkOptions {
    // Grey threshold handed to the decoder; one the clipping cannot use (outside
    // ostra::kThresholdMin..kThresholdMax) is logged and 50 used instead.
    int thresholdGray = 50;
    QString rawScanRoot;            // raw scans go to <root>/OstraSrcImage/; empty: the program's folder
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
