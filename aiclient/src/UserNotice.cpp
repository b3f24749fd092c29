#include "UserNotice.h"

#include <QBoxLayout>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QSettings>
#include <QTextEdit>

#include "Look.h"

namespace {

const char *const Organisation = "Tessaly";
const char *const Application = "ZI_Davuvivid";
const QColor Accent(0, 206, 180);

}  // namespace

bool noticeNoPrompt()
{
    QSettings settings(QString::fromLatin1(Organisation), QString::fromLatin1(Application));
    return settings.value(QStringLiteral("NoPrompt"), false).toBool();
}

void setNoticeNoPrompt(bool noPrompt)
{
    QSettings settings(QString::fromLatin1(Organisation), QString::fromLatin1(Application));
    settings.setValue(QStringLiteral("NoPrompt"), noPrompt);
    settings.sync();
}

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

UserNoticeDialog::UserNoticeDialog(QWidget *parent) : QDialog(parent)
{
    setFixedSize(500, 400);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    auto *title = new QHBoxLayout;
    auto *icon = new QLabel(this);
    icon->setPixmap(QPixmap(QStringLiteral(":/LeftWidget/image/NotesForUsers_hover.png")));
    auto *titleText = new QLabel(translate(QStringLiteral("UserNoticeDialog"), QStringLiteral("Notice for Users")), this);
    titleText->setFont(appFont(16, false));
    titleText->setStyleSheet(QStringLiteral("QLabel { color : rgb(0, 206, 180); }"));
    m_close = new CloseButton(this);
    m_close->setIcon(QIcon(QStringLiteral(":/Icon/image/NoticeClose.png")));
    m_close->setStyleSheet(QStringLiteral("QPushButton { border: none; background-color: transparent; }"));
    connect(m_close, &QPushButton::clicked, this, &QDialog::close);
    title->addWidget(icon);
    title->addWidget(titleText);
    title->addStretch();
    title->addWidget(m_close);

    QString text = QStringLiteral("Error");
    QFile file(disclaimerPath());
    if (file.open(QIODevice::ReadOnly | QIODevice::Text))
        text = QString::fromUtf8(file.readAll());
    m_text = new QTextEdit(this);
    m_text->setReadOnly(true);
    m_text->setTextColor(Qt::white);
    m_text->setText(text);
    const QString sheet = resourceStyleSheet(QStringLiteral(":/QSS/main.qss"));
    if (!sheet.isEmpty())
        m_text->setStyleSheet(sheet + QStringLiteral("QTextEdit{background-color: rgb(22, 24, 28); border-radius: 10px; padding: 5px;}"));

    m_noPrompt = new QCheckBox(translate(QStringLiteral("UserNoticeDialog"), QStringLiteral("No prompt")), this);
    m_noPrompt->setStyleSheet(QStringLiteral("QCheckBox { color : rgb(0, 206, 180); }"));
    m_noPrompt->setChecked(noticeNoPrompt());
    connect(m_noPrompt, &QCheckBox::clicked, this, [](bool checked) { setNoticeNoPrompt(checked); });
    auto *bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(m_noPrompt);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(title);
    layout->addWidget(m_text);
    layout->addLayout(bottom);
}

void UserNoticeDialog::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect().adjusted(1, 1, -1, -1)), 25, 25);
    painter.fillPath(path, QColor(38, 41, 48));
}
