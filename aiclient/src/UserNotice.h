#pragma once
// The notice for users: its button in the legend and its dialog.
#include <QDialog>
#include <QPushButton>
#include <memory>

class QCheckBox;
class QLabel;
class QTextEdit;

namespace Ui {
class UserNoticeDialog;
}

// Per-user "NoPrompt": true means the notice does not open by itself at start-up.
bool noticeNoPrompt();
// False when the settings store does not take it, with the system's reason (and a log line).
bool setNoticeNoPrompt(bool noPrompt, QString *reason = nullptr);

// Path of the disclaimer for the current language under the working folder.
QString disclaimerPath();

class NotesForUsers : public QPushButton
{
    Q_OBJECT
public:
    explicit NotesForUsers(QWidget *parent);
    QLabel *textLabel() const { return m_textLabel; }

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QLabel *m_textLabel;
};

class CloseButton : public QPushButton
{
    Q_OBJECT
public:
    using QPushButton::QPushButton;

protected:
    void enterEvent(QEvent *event) override;
    void leaveEvent(QEvent *event) override;
};

class UserNoticeDialog : public QDialog
{
    Q_OBJECT
public:
    explicit UserNoticeDialog(QWidget *parent);
    ~UserNoticeDialog() override;
    QTextEdit *textEdit() const;
    QCheckBox *noPromptBox() const;
    CloseButton *closeButton() const;
    // "No prompt" could not be stored: one box in the client's look with the system's reason.
    void tellNotSaved(const QString &reason);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::unique_ptr<Ui::UserNoticeDialog> m_ui;
};
