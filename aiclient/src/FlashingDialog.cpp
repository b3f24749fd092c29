/*
 * Shows a frameless waiting box while an ImageAiResolver works on one picture, and leaves the
 * result in public lists for the caller. A resolved reply fills the lists and then accepts the
 * dialog or, in keep-open mode, emits resolved() and waits. Both failure signals lead to
 * showError(), which leaves the dialog open until its OK button rejects it. accept() and reject()
 * both pass through done(), which decides whether closing is allowed and cuts the link to the
 * resolver.
 */
#include "FlashingDialog.h"

#include <QLabel>
#include <QMetaEnum>
#include <QMovie>
#include <QPainter>
#include <QTimer>

#include "Look.h"
#include "ui_FlashingDialog.h"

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

FlashingDialog::FlashingDialog(QWidget *parent, const QString &imagePath)
    : QDialog(parent), m_ui(std::make_unique<Ui::FlashingDialog>())
{
    // The window itself is transparent, so the visible box with its round corners is the one drawn
    // in paintEvent().
    setAttribute(Qt::WA_TranslucentBackground);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);

    m_resolver = new ImageAiResolver(this);
    m_resolver->postImage(QPixmap(imagePath));
    connect(m_resolver, &ImageAiResolver::imageResolved, this, &FlashingDialog::onResolved);
    connect(m_resolver, &ImageAiResolver::resolveError, this, &FlashingDialog::onResolveError);
    connect(m_resolver, &ImageAiResolver::filmRefused, this, &FlashingDialog::onFilmRefused);

    m_ui->setupUi(this);
    auto *movie = new QMovie(QStringLiteral(":/Icon/image/loading.gif"), QByteArray(), m_ui->animationLabel);
    // The first frame has to be loaded before currentImage() has a size to scale to.
    movie->jumpToFrame(0);
    movie->setScaledSize(movie->currentImage().size());
    m_ui->animationLabel->setMovie(movie);
    movie->start();

    m_ui->textLabel->setText(translate(QStringLiteral("FlashingDialog"), QStringLiteral("BE IDENTIFYING...")));
    m_ui->textLabel->setFont(appFont(32, false));

    m_ui->okButton->setText(translate(QStringLiteral("FlashingDialog"), QStringLiteral("OK")));
    m_ui->okButton->setFont(appFont(26, false));
    connect(m_ui->okButton, &QPushButton::clicked, this, &QDialog::reject);

    m_ui->dialogLayout->setAlignment(Qt::AlignCenter);
}

// Defined here because unique_ptr needs the complete Ui::FlashingDialog to delete it, and the
// header only declares that class.
FlashingDialog::~FlashingDialog() = default;

QLabel *FlashingDialog::textLabel() const { return m_ui->textLabel; }
QLabel *FlashingDialog::animationLabel() const { return m_ui->animationLabel; }
OkButton *FlashingDialog::okButton() const { return m_ui->okButton; }

// The lists are filled before the dialog closes or signals, so whoever reacts finds them complete.
// m_resolved is set before the signal for the same reason, and a receiver may call accept()
// straight from its slot.
void FlashingDialog::onResolved(ImgDetections detection, QList<FindingOutline> detectionOutlines)
{
    positions = detectionPositions(detection);
    classes = detectionClasses(detection);
    outlines = detectionOutlines;
    names = detectionNames(detection);
    if (m_keepOpen) {
        m_resolved = true;
        emit resolved();
    }
    else
        accept();
}

// While m_resolved is false, as after an error, a rejection still goes through even in keep-open
// mode.
void FlashingDialog::done(int result)
{
    // Kept open for an analysis that has come, it is not dismissed (Escape) without it.
    if (m_resolved && result != QDialog::Accepted)
        return;
    // Once closed, a reply that still arrives changes nothing.
    disconnect(m_resolver, nullptr, this, nullptr);
    QDialog::done(result);
}

// valueToKey() returns null for a value the enum does not name; the message then ends after "error
// = ".
void FlashingDialog::onResolveError(QNetworkReply::NetworkError error)
{
    const QMetaEnum errors = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    showError(translate(QStringLiteral("FlashingDialog"),
                        QStringLiteral("HTTP request failed, please check the network status and restart latter.\n error = ")) +
              QString::fromLatin1(errors.valueToKey(error)));
}

void FlashingDialog::onFilmRefused()
{
    showError(translate(QStringLiteral("FlashingDialog"), QStringLiteral("The film cannot be sent for analysis.")));
}

void FlashingDialog::showError(const QString &text)
{
    m_ui->animationLabel->hide();
    m_ui->okButton->show();
    m_ui->textLabel->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    m_ui->textLabel->setText(text);
    // Unattended runs answer the error at once.
    const QByteArray answer = qgetenv("QUILLON_BREVANT_ANSWER");
    // The zero timer delivers the click from the event loop, after this function has returned, and
    // the dialog then closes as rejected, just as with a real click.
    if (answer == "ok" || answer == "close")
        QTimer::singleShot(0, m_ui->okButton, &QPushButton::click);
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
