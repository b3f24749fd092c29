#pragma once
// The Qt side of a TWAIN connection: it keeps the widget whose window owns the connection and
// reports the sources found and every picture a source delivers.
#include <QMetaType>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QVector>
#include <QWidget>

#include "Twain/CTwain.h"
#include "quillon/platform/TwainTypes.h"

Q_DECLARE_METATYPE(TW_IDENTITY)

class QTwainInterface : public QObject
{
    Q_OBJECT
public:
    explicit QTwainInterface(QWidget *parent = nullptr);
    ~QTwainInterface() override;

    virtual void setParentWidget(QWidget *parent);
    virtual bool listSources() = 0;
    virtual bool acquire() = 0;
    virtual bool isValid() = 0;
    virtual bool processMessage(TwainWindowMessage msg) = 0;
    virtual bool selectSource(int index) = 0;
    virtual bool openManager();

signals:
    void dibAcquired(QPixmap pixmap);
    // A transfer that brought no picture: failed, or cancelled at the source.
    void transferFailed(bool cancelled);
    // A picture of a depth (bits per pixel) the program does not take.
    void depthNotTaken(int bits);
    // The source closed itself (the user closed its window).
    void sourceClosed();
    void ScanSources(QVector<TW_IDENTITY> sources);

protected:
    QPointer<QWidget> widget;
};
