#pragma once
// The progress window of a batch that runs on a worker: a text, a 0..100 bar and Cancel. It is
// window-modal, so the page behind it takes no clicks while the batch runs, but it never blocks
// the event loop. Cancel (or Escape) asks the batch to stop after the image in hand.
#include <QDialog>

class FramelessHelper;
namespace Ui {
class BatchProgress;
}

class BatchProgress : public QDialog
{
    Q_OBJECT
public:
    explicit BatchProgress(QWidget *parent = nullptr);
    ~BatchProgress() override;

    QString text() const;
    int value() const;
    bool cancelAsked() const { return cancelled; }

public slots:
    void setText(const QString &text);
    void setValue(int value);
    void on_pushButton_cancel_clicked();
    // Escape (and closing the window) means Cancel; the window goes only when the batch has stopped.
    void reject() override;

signals:
    void cancelRequested();

private:
    Ui::BatchProgress *ui;
    FramelessHelper *helper = nullptr;
    bool cancelled = false;
};
