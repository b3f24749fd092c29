#include "FlashingDialog.h"

#include <QBoxLayout>
#include <QLabel>
#include <QMetaEnum>
#include <QMovie>
#include <QPainter>

#include "Look.h"

void OkButton::enterEvent(QEvent *event)
{
    setCursor(Qt::PointingHandCursor);
    QPushButton::enterEvent(event);
}

void OkButton::leaveEvent(QEvent *event)
{
    setCursor(Qt::ArrowCursor);
    QPushButton::leaveEvent(event);
}

FlashingDialog::FlashingDialog(QWidget *parent, const QString &imagePath) : QDialog(parent)
{
    setFixedSize(600, 400);
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    m_resolver = new ImageAiResolver(this);
    m_resolver->postImage(QPixmap(imagePath));
    connect(m_resolver, &ImageAiResolver::imageResolved, this, &FlashingDialog::onResolved);
    connect(m_resolver, &ImageAiResolver::resolveError, this, &FlashingDialog::onResolveError);

    m_animationLabel = new QLabel(this);
    auto *movie = new QMovie(QStringLiteral(":/Icon/image/loading.gif"), QByteArray(), m_animationLabel);
    movie->jumpToFrame(0);
    movie->setScaledSize(movie->currentImage().size());
    m_animationLabel->setMovie(movie);
    movie->start();
    auto *animationRow = new QHBoxLayout;
    animationRow->addStretch();
    animationRow->addWidget(m_animationLabel);
    animationRow->addStretch();

    m_textLabel = new QLabel(translate(QStringLiteral("FlashingDialog"), QStringLiteral("BE IDENTIFYING...")), this);
    QPalette textPalette = m_textLabel->palette();
    textPalette.setColor(QPalette::WindowText, QColor(0, 206, 180));
    m_textLabel->setPalette(textPalette);
    m_textLabel->setFont(appFont(32, false));
    m_textLabel->setWordWrap(true);
    m_textLabel->setFixedWidth(450);
    m_textLabel->setAlignment(Qt::AlignCenter);
    auto *textRow = new QHBoxLayout;
    textRow->addStretch();
    textRow->addWidget(m_textLabel);
    textRow->addStretch();

    m_okButton = new OkButton(this);
    m_okButton->setStyleSheet(QStringLiteral(
        "QPushButton {   background-color: transparent;   border: 2px solid white;   border-radius: 20px;   "
        "padding: 6px 12px;   color: white;}QPushButton:hover {   background-color: rgb(0, 206, 180);}"
        "QPushButton:pressed {   background-color: rgb(0, 181, 158);}"));
    m_okButton->setFixedSize(120, 60);
    m_okButton->setText(translate(QStringLiteral("FlashingDialog"), QStringLiteral("OK")));
    m_okButton->setFont(appFont(26, false));
    m_okButton->hide();
    connect(m_okButton, &QPushButton::clicked, this, &QDialog::reject);
    auto *buttonRow = new QHBoxLayout;
    buttonRow->addWidget(m_okButton, 0, Qt::AlignCenter);

    auto *layout = new QVBoxLayout(this);
    layout->setAlignment(Qt::AlignCenter);
    layout->addLayout(animationRow);
    layout->addLayout(textRow);
    layout->addSpacing(30);
    layout->addLayout(buttonRow);
}

void FlashingDialog::onResolved(ImgDetections detection)
{
    positions = detectionPositions(detection);
    classes = detectionClasses(detection);
    outlines = detectionOutlines(detection);
    names = detectionNames(detection);
    accept();
}

void FlashingDialog::done(int result)
{
    // Once closed, a reply that still arrives changes nothing.
    disconnect(m_resolver, nullptr, this, nullptr);
    QDialog::done(result);
}

void FlashingDialog::onResolveError(QNetworkReply::NetworkError error)
{
    m_animationLabel->hide();
    m_okButton->show();
    m_textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    const QMetaEnum errors = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    m_textLabel->setText(
        translate(QStringLiteral("FlashingDialog"),
                  QStringLiteral("HTTP request failed, please check the network status and restart latter.\n error = ")) +
        QString::fromLatin1(errors.valueToKey(error)));
}

void FlashingDialog::paintEvent(QPaintEvent *event)
{
    Q_UNUSED(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect().adjusted(1, 1, -1, -1)), 25, 25);
    painter.fillPath(path, QColor(38, 41, 48));
}
