#pragma once
// A small frameless progress window (a text and a 0..100 bar) that long-running jobs drive.
#include <QWidget>

class QLabel;
class QProgressBar;
class FramelessHelper;

class AcqImageState : public QWidget
{
    Q_OBJECT

public:
    explicit AcqImageState(QWidget *parent = nullptr);

    void resetProgress();
    QString text() const;
    int value() const;

public slots:
    void ReceiveSetText(QString text);
    void ReceiveSetprogressBarValue(int value);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QProgressBar *progressBar = nullptr;
    QLabel *label_text = nullptr;
    FramelessHelper *helper = nullptr;
};

// An empty frameless window.
class AcqImage : public QWidget
{
    Q_OBJECT

public:
    explicit AcqImage(QWidget *parent = nullptr);

private:
    FramelessHelper *helper = nullptr;
};
