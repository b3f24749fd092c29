#pragma once
// The TWAIN client the acquisition page uses: sources are listed and selected by index, an
// acquisition shows the source's own user interface, and each native transfer arrives as a
// pixmap. While a source is enabled a short timer hands it empty window messages, so it can
// report transfer-ready and close requests.
#include <QTimer>
#include <QVector>

#include "Twain/CTwain.h"
#include "Twain/QTwainInterface.h"

class QTwain : public QTwainInterface, public CTwain
{
    Q_OBJECT
public:
    // How often an enabled source is asked for its events.
    static constexpr int kEventIntervalMs = 50;

    explicit QTwain(QWidget *parent = nullptr);
    ~QTwain() override;

    void setParentWidget(QWidget *parent) override;
    bool openManager() override;
    bool isValid() override;
    bool listSources() override;
    bool selectSource(int index) override;
    bool acquire() override;
    bool processMessage(TwainWindowMessage msg) override;
    void CopyImage(TW_HANDLE dib, const TW_IMAGEINFO &info) override;
    void onTransferFailed(bool cancelled) override;
    void onSourceClosed() override;

    const QVector<TW_IDENTITY> &sources() const { return sourceList; }

private:
    void followSource();

    QVector<TW_IDENTITY> sourceList;
    QTimer events;
};
