// Writes a picture of every layout with images in some of its slots (for the docs). With
// QUILLON_SHOT_LANGUAGE=CH the layouts read as the program shows them in Chinese, with its
// catalogue installed, and the pictures go into the "ch" folder.
#include "Tavlo0.h"
#include "Tavlo1.h"
#include "Tavlo10.h"
#include "Tavlo11.h"
#include "Tavlo12.h"
#include "Tavlo2.h"
#include "Tavlo3.h"
#include "Tavlo4.h"
#include "Tavlo5.h"
#include "Tavlo6.h"
#include "Tavlo7.h"
#include "Tavlo8.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QTranslator>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

namespace {
QImage sample(int i)
{
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(QColor(20, 20, 20));
    QPainter p(&img);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(200, 200, 200));
    p.drawRoundedRect(QRect(60 + i * 7, 40, 80, 170), 30, 30);
    p.drawRoundedRect(QRect(170 - i * 5, 50, 80, 160), 30, 30);
    p.setPen(Qt::white);
    p.setFont(QFont("Sans", 18));
    p.drawText(QRect(0, 200, 320, 40), Qt::AlignCenter, QString("image %1").arg(i));
    return img;
}

struct Shot {
    std::function<void()> fill;
    std::function<void(const QString &)> save;
};

template <class T>
Shot prepare(T &layout, int number)
{
    layout.show();
    layout.init(FullMouthData());
    return {[&layout] {
                // Images in the first slots of the capture order, the next slot selected.
                for (int i = 1; i <= 3; ++i)
                    layout.showImage(QStringLiteral("pos%1").arg(i), sample(i));
            },
            [&layout, number](const QString &dir) {
                layout.getPreView().save(QStringLiteral("%1/layout-fms%2.png").arg(dir).arg(number));
            }};
}
}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    QTranslator catalogue;
    if (qEnvironmentVariable("QUILLON_SHOT_LANGUAGE").compare(QLatin1String("CH"), Qt::CaseInsensitive) == 0) {
        if (!catalogue.load(QStringLiteral(QUILLON_QM_DIR "/Translate_CH.qm"))) {
            qCritical("the program's Chinese catalogue is not built");
            return 1;
        }
        QCoreApplication::installTranslator(&catalogue);
        out += QStringLiteral("/ch");
        QDir().mkpath(out);
    }
    Tavlo0 l0;
    Tavlo1 l1;
    Tavlo2 l2;
    Tavlo3 l3;
    Tavlo4 l4;
    Tavlo5 l5;
    Tavlo6 l6;
    Tavlo7 l7;
    Tavlo8 l8;
    Tavlo10 l10;
    Tavlo11 l11;
    Tavlo12 l12;
    std::vector<Shot> shots = {prepare(l0, 0), prepare(l1, 1), prepare(l2, 2),   prepare(l3, 3),
                               prepare(l4, 4), prepare(l5, 5), prepare(l6, 6),   prepare(l7, 7),
                               prepare(l8, 8), prepare(l10, 10), prepare(l11, 11), prepare(l12, 12)};
    QTimer::singleShot(500, [&] {
        for (Shot &s : shots)
            s.fill();
        // Let the slots' delayed redraw after the first layout pass run, then shoot.
        QTimer::singleShot(600, [&] {
            for (Shot &s : shots)
                s.save(out);
            app.quit();
        });
    });
    return app.exec();
}
