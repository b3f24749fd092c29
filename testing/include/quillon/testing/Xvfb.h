#pragma once
// A private Xvfb display for a test: started on a free display number (it reports the number
// itself), no TCP listener, stopped when the object goes.
#include <QProcess>
#include <QString>

namespace quillon::testing {

class XvfbDisplay {
public:
    XvfbDisplay()
    {
        process_.start(QStringLiteral("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-nolisten"),
                                                QStringLiteral("tcp"), QStringLiteral("-screen"), QStringLiteral("0"),
                                                QStringLiteral("1024x768x24")});
        if (!process_.waitForStarted(10000))
            return;
        QString number;
        while (!number.endsWith('\n') && process_.waitForReadyRead(20000))
            number += QString::fromUtf8(process_.readAllStandardOutput());
        if (!number.trimmed().isEmpty())
            name_ = QStringLiteral(":") + number.trimmed();
    }
    ~XvfbDisplay()
    {
        process_.kill();
        process_.waitForFinished(10000);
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
