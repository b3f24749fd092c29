/*
 * Opens and draws the notice for users and keeps the per-user choice not to be prompted. The
 * dialog reads the disclaimer for the current language once, in its constructor, and ticks its box
 * from the settings store. A click on the box goes through setNoticeNoPrompt(); if that fails, the
 * box is set back from the store and a message gives the reason. The legend button and the dialog
 * paint themselves, so neither has the look of a standard widget.
 */
#include "UserNotice.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QTextEdit>

#include "Look.h"
#include "quillon/platform/qt/StoredSettings.h"
#include "ui_UserNoticeDialog.h"

namespace {

// Reading and writing must use the same organisation and application pair, since QSettings derives
// the store's location from it.
const char *const Organisation = "Tessaly";
const char *const Application = "ZI_Davuvivid";
const QColor Accent(0, 206, 180);

}  // namespace

bool noticeNoPrompt()
{
    QSettings settings(QString::fromLatin1(Organisation), QString::fromLatin1(Application));
    return settings.value(QStringLiteral("NoPrompt"), false).toBool();
}

bool setNoticeNoPrompt(bool noPrompt, QString *reason)
{
    QString why;
    const bool stored = quillon::platform::storeSettings(
        [] { return std::make_unique<QSettings>(QString::fromLatin1(Organisation), QString::fromLatin1(Application)); },
        {{QStringLiteral("NoPrompt"), noPrompt}}, &why);
    if (!stored)
        qWarning().noquote() << "NoPrompt not stored:" << why;
    // Written on success too, so text left there by an earlier call is replaced.
    if (reason)
        *reason = why;
    return stored;
}

// Only the exact "zh_cn" picks the Chinese file; "zh_CN" or an empty language gets the English
// one.
QString disclaimerPath()
{
    const QString name = currentLanguage == QLatin1String("zh_cn") ? QStringLiteral("/translation/disclaimer_cn.txt")
                                                                   : QStringLiteral("/translation/disclaimer_us.txt");
    return QDir::currentPath() + name;
}

NotesForUsers::NotesForUsers(QWidget *parent) : QPushButton(parent)
{
    setFixedSize(200, 60);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *first = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setFixedHeight(30);
    icon->setPixmap(QPixmap(QStringLiteral(":/LeftWidget/image/NotesForUsers_hover.png")));
    m_textLabel = new QLabel(translate(QStringLiteral("NotesForUsers"), QStringLiteral("Notice for Users")), this);
    m_textLabel->setFixedHeight(36);
    m_textLabel->setAlignment(Qt::AlignCenter);
    m_textLabel->setFont(appFont(18, false));
    first->addWidget(icon);
    first->addSpacing(6);
    first->addWidget(m_textLabel);
    first->addStretch();
    auto *second = new QHBoxLayout;
    auto *dashes = new QLabel(QStringLiteral("- - - - - - -"), this);
    dashes->setFixedHeight(6);
    second->addWidget(dashes);
    second->addStretch();
    // A label takes its text role from the background role it inherits, which inside a button
    // leads to ButtonText instead of WindowText, so both are coloured.
    for (QLabel *label : {m_textLabel, dashes}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::All, QPalette::ButtonText, Accent);
        palette.setColor(QPalette::All, QPalette::WindowText, Accent);
        label->setPalette(palette);
    }
    layout->addStretch();
    layout->addLayout(first);
    layout->addLayout(second);
    layout->addStretch();
}

void NotesForUsers::enterEvent(QEvent *) { setCursor(Qt::PointingHandCursor); }
void NotesForUsers::leaveEvent(QEvent *) { setCursor(Qt::ArrowCursor); }
// Left empty so that the button's own frame and text are not drawn; the child labels are what the
// user sees.
void NotesForUsers::paintEvent(QPaintEvent *) {}

void CloseButton::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QPushButton::enterEvent(event);
}

void CloseButton::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QPushButton::leaveEvent(event);
}

UserNoticeDialog::UserNoticeDialog(QWidget *parent)
    : QDialog(parent), m_ui(std::make_unique<Ui::UserNoticeDialog>())
{
    // Lets the corners outside the rounded background of paintEvent() show what lies behind the
    // window.
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    m_ui->setupUi(this);

    m_ui->titleLabel->setText(translate(QStringLiteral("UserNoticeDialog"), QStringLiteral("Notice for Users")));
    m_ui->titleLabel->setFont(appFont(16, false));
    connect(m_ui->closeButton, &QPushButton::clicked, this, &QDialog::close);

    // Stays as the visible text when the disclaimer cannot be opened.
    QString text = QStringLiteral("Error");
    QFile file(disclaimerPath());
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        text = QString::fromUtf8(file.readAll());
    // Must come before setText(): the colour goes into the current character format, which plain
    // text set afterwards takes on.
    m_ui->noticeText->setTextColor(Qt::white);
    m_ui->noticeText->setText(text);

    m_ui->noPromptBox->setText(translate(QStringLiteral("UserNoticeDialog"), QStringLiteral("No prompt")));
    m_ui->noPromptBox->setChecked(noticeNoPrompt());
    // clicked comes from the user's action and not from setChecked(), so putting the box back
    // below does not store again.
    connect(m_ui->noPromptBox, &QCheckBox::clicked, this, [this](bool checked) {
        QString reason;
        if (setNoticeNoPrompt(checked, &reason))
            return;
        // The box shows what is stored.
        m_ui->noPromptBox->setChecked(noticeNoPrompt());
        // Told last, so the box already shows the stored value while the message is open.
        tellNotSaved(reason);
    });
}

// Defined here because the header only declares Ui::UserNoticeDialog, and unique_ptr needs the
// complete type to delete it.
UserNoticeDialog::~UserNoticeDialog() = default;

// The trailing space in the sentence is part of the lookup key; the reason is appended as
// received, untranslated.
void UserNoticeDialog::tellNotSaved(const QString &reason)
{
    showClientMessage(this, translate(QStringLiteral("UserNoticeDialog"), QStringLiteral("Notice for Users")),
                      translate(QStringLiteral("UserNoticeDialog"), QStringLiteral("The setting could not be saved: ")) +
                          reason,
                      translate(QStringLiteral("UserNoticeDialog"), QStringLiteral("OK")));
}

QTextEdit *UserNoticeDialog::textEdit() const { return m_ui->noticeText; }
QCheckBox *UserNoticeDialog::noPromptBox() const { return m_ui->noPromptBox; }
CloseButton *UserNoticeDialog::closeButton() const { return m_ui->closeButton; }

void UserNoticeDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Inset by one pixel so the smoothed edge is not cut off: a 400x300 window gets a 398x298
    // shape at (1, 1).
    path.addRoundedRect(QRectF(rect().adjusted(1, 1, -1, -1)), 25, 25);
    painter.fillPath(path, QColor(38, 41, 48));
}
