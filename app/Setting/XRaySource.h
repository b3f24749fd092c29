#pragma once
// The X-ray source dialog (generator type, voltage, current), opened at the first use.
#include <QDialog>

class XRaySource : public QDialog
{
    Q_OBJECT
public:
    explicit XRaySource(QWidget *parent = nullptr) : QDialog(parent)
    {
        setObjectName("XRaySource");
        setWindowTitle(tr("X-ray source"));
    }

signals:
    void SendxRaySourceChange();
};
