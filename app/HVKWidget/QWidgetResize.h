#pragma once
// A plain widget that reports each of its resizes.
#include <QWidget>

namespace Ui {
class QWidgetResize;
}

class QWidgetResize : public QWidget
{
    Q_OBJECT

public:
    explicit QWidgetResize(QWidget *parent = nullptr);
    ~QWidgetResize() override;

signals:
    void SendQWidgetResize();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    Ui::QWidgetResize *ui;
};
