/*
 * Declares a dialog that serves first as a progress box and then, after showResult, as a result
 * box.
 */
#pragma once
#include <QDialog>

class QLabel;
class QPushButton;

// Busy/result box of the updater: an animation, a text and one button.
class UpdatingDialog : public QDialog
{
    Q_OBJECT

public:
    explicit UpdatingDialog(const QString &text, QWidget *parent = nullptr);

    void setButtonText(const QString &text);
    void setText(const QString &text);
    void showResult(const QString &text, bool centred);

    QString text() const;
    // The dialog owns the button; callers may hide it or click it but must not delete it.
    QPushButton *button() const { return m_button; }
    bool isBusy() const { return m_busy; }

public slots:
    void onBtnClicked();

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_animationLabel;
    QLabel *m_textLabel;
    QPushButton *m_button;
    bool m_busy = true;
};
