#include "quillon/platform/qt/WebPages.h"

#include <QDesktopServices>
#include <QFile>
#include <QHostAddress>
#include <QtDebug>

#include "quillon/platform/NetScope.h"

namespace quillon::platform {

namespace {

bool loopbackHost(const QUrl &page)
{
    if (page.host() == "localhost")
        return true;
    const QHostAddress address(page.host());
    return !address.isNull() && address.isLoopback();
}

}  // namespace

bool openWebPage(const QUrl &page)
{
    if (loopbackOnly() && !loopbackHost(page)) {
        const QByteArray line = "not opened (loopback scope): " + page.toString().toUtf8() + "\n";
        const QString journal = qEnvironmentVariable("QUILLON_WEB_JOURNAL");
        QFile file(journal);
        if (journal.isEmpty() || !file.open(QIODevice::Append))
            qInfo().noquote() << line.trimmed();
        else
            file.write(line);
        return false;
    }
    return QDesktopServices::openUrl(page);
}

}  // namespace quillon::platform
