#pragma once
// A private Xvfb display for a test: started on a free display number (it reports the number
// itself), no TCP listener, stopped when the object goes.
//
// -noreset: by default the server resets whenever its last client disconnects, and a client that
// connects during the reset is dropped ("Can't open display"). A test that looks at the display
// through short connections while it starts a program would race that program's start.
#include <QProcess>
#include <QString>

#include "quillon/testing/TestSupport.h"

namespace quillon::testing {

class XvfbDisplay {
public:
    explicit XvfbDisplay(const QString &screen = QStringLiteral("1024x768x24"))
    {
        process_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                screen, QStringLiteral("-noreset")});
        if (!process_.waitForStarted(scaledMs(10000)))
            return;
        QString number;
        while (!number.endsWith('\n') && process_.waitForReadyRead(scaledMs(20000)))
            number += QString::fromUtf8(process_.readAllStandardOutput());
        if (!number.trimmed().isEmpty())
            name_ = QStringLiteral(":") + number.trimmed();
    }
    ~XvfbDisplay()
    {
        process_.kill();
        process_.waitForFinished(scaledMs(10000));
    }
    XvfbDisplay(const XvfbDisplay &) = delete;
    XvfbDisplay &operator=(const XvfbDisplay &) = delete;

    // ":<n>", or "" when Xvfb could not be started.
    QString name() const { return name_; }

private:
    QProcess process_;
    QString name_;
};

}  // namespace quillon::testing
