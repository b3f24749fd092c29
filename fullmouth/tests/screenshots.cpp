// Writes pictures of two layouts with images in some of their slots (for the docs).
#include "Tavlo1.h"
#include "Tavlo7.h"

#include <QApplication>
#include <QDir>
#include <QFont>
#include <QPainter>
#include <QTimer>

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

template <class T>
void shoot(T &layout, const QStringList &names, const QString &file)
{
    layout.show();
    layout.init(FullMouthData());
    int i = 1;
    for (const QString &n : names)
        layout.showImage(n, sample(i++));
    QApplication::processEvents();
    layout.getPreView().save(file);
}
}  // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString out = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::currentPath();
    Tavlo1 one;
    Tavlo7 seven;
    one.show();
    seven.show();
    QTimer::singleShot(500, [&] {
        shoot(one, {"pos1", "pos4", "pos7", "pos9", "pos2"}, out + "/layout-fms1.png");
        shoot(seven, {"pos1", "pos2", "pos13", "pos19", "pos9"}, out + "/layout-fms7.png");
        // Let the slots' delayed redraw after the first layout pass run, then shoot again.
        QTimer::singleShot(600, [&] {
            one.getPreView().save(out + "/layout-fms1.png");
            seven.getPreView().save(out + "/layout-fms7.png");
            app.quit();
        });
    });
    return app.exec();
}
