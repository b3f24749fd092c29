/*
 * Shows one slot of a layout: a button with a picture or a note, a selected look, and further
 * buttons for loading and deleting. Pictures collect in m_images, and m_shownIndex names the one
 * drawn, -1 meaning none. One timer gathers clicks into a double click, the other puts off
 * redrawing while the widget is resized. User actions leave as signals carrying objectName(), so
 * whoever creates the widget must name it.
 */
#include "fmshowimage.h"

#include "ui_fmshowimage.h"

#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace {
const char *const kNormalLook =
    "QPushButton{background-color:#b0b0b0;border-left-style:none;"
    "                                        "
    "border-bottom-style:none;border-top-style:none;}";
const char *const kSelectedLook =
    "QPushButton{background-color:#cce4f7;border-left-style:none;"
    "                                        "
    "border-bottom-style:none;border-top-style:none;}";
constexpr int kClickWindowMs = 300;
constexpr int kResizeDelayMs = 200;
constexpr int kIconInset = 5;
}  // namespace

FMShowImage::FMShowImage(QWidget *parent) : QWidget(parent), ui(new Ui::FMShowImage)
{
    ui->setupUi(this);

    m_clickTimer = new QTimer(this);
    connect(m_clickTimer, &QTimer::timeout, this, &FMShowImage::slot_timerout);
    m_resizeTimer = new QTimer(this);
    connect(m_resizeTimer, &QTimer::timeout, this, &FMShowImage::slot_timeroutResize);

    m_selected = false;
    m_renderPending = false;
    m_clickCount = 0;

    applyLook(false);
    setWindowFlags(Qt::CustomizeWindowHint);
    ui->pushButton_delete->setText(tr("D"));
    ui->pushButton_images->setText(tr("G"));

    // The word lies on the image button and lets its clicks through.
    auto *noteLayout = new QVBoxLayout(ui->pushButton_showimage);
    noteLayout->setContentsMargins(4, 4, 4, 4);
    m_note = new QLabel(ui->pushButton_showimage);
    m_note->setObjectName(QStringLiteral("label_note"));
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    m_note->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_note->hide();
    noteLayout->addWidget(m_note);
}

FMShowImage::~FMShowImage()
{
    // The timers are deleted by hand before the ui; deleting a child takes it off its parent's
    // list, so QObject does not delete it again.
    m_clickTimer->stop();
    m_resizeTimer->stop();
    delete m_clickTimer;
    delete m_resizeTimer;
    delete ui;
}

void FMShowImage::setLocation(QString location)
{
    ui->label_p1_2->setText(location);
}

void FMShowImage::showImage(QImage image)
{
    setNote(QString());
    m_images.append(image);
    // The new picture is the last one; a later resize draws it again through this index.
    m_shownIndex = m_images.size() - 1;
    render(image, ui->pushButton_showimage->width() - kIconInset,
           ui->pushButton_showimage->height() - kIconInset);
}

// Stores the picture without drawing it; what is shown stays.
void FMShowImage::addImage(QImage image)
{
    m_images.append(image);
}

// Takes the path of a real click: it counts towards a double click and emits sig_fm1Click if the
// slot was not yet selected.
void FMShowImage::check()
{
    on_pushButton_showimage_clicked();
}

void FMShowImage::cancelCheck()
{
    m_selected = false;
    applyLook(false);
}

void FMShowImage::setSize(int width, int height)
{
    setMinimumSize(width, height);
    setMaximumSize(width, height);
}

void FMShowImage::setNote(QString note)
{
    m_note->setText(note);
    if (!note.isEmpty()) {
        ui->pushButton_showimage->setIcon(QIcon());
        // Without this the next resize would draw the old picture over the note. The pictures
        // themselves stay in m_images.
        m_shownIndex = -1;
    }
    m_note->setVisible(!note.isEmpty() && !m_plain);
}

QString FMShowImage::note() const { return m_note->text(); }

void FMShowImage::setPlain(bool plain)
{
    m_plain = plain;
    // The layout's picture is drawn now: a redraw that waits for the resize delay is done first.
    if (plain)
        renderPending();
    // m_selected is left alone, so the selected look returns when plain mode ends.
    applyLook(m_selected && !plain);
    m_note->setVisible(!m_note->text().isEmpty() && !plain);
}

void FMShowImage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_plain) {
        m_renderPending = true;
        renderPending();
        return;
    }
    // Later resizes of a burst do not restart the timer: the redraw comes 200 ms after the first,
    // at the size reached by then.
    if (m_renderPending)
        return;
    ui->pushButton_showimage->setIconSize(QSize(0, 0));
    m_resizeTimer->start(kResizeDelayMs);
    m_renderPending = true;
}

void FMShowImage::slot_timerout()
{
    // The timer repeats unless stopped.
    m_clickTimer->stop();
    // Three quick clicks also give one double-click signal.
    if (m_clickCount > 1)
        emit sig_fm1Double(objectName());
    m_clickCount = 0;
}

void FMShowImage::slot_timeroutResize()
{
    // The delay runs once per burst, also for a slot without a picture.
    m_resizeTimer->stop();
    renderPending();
}

void FMShowImage::renderPending()
{
    if (!m_renderPending)
        return;
    // Cleared even when there is no picture; otherwise resizeEvent() would return early from then
    // on.
    m_renderPending = false;
    if (m_shownIndex >= 0 && m_shownIndex < m_images.size())
        render(m_images.at(m_shownIndex), ui->pushButton_showimage->width() - kIconInset,
               ui->pushButton_showimage->height() - kIconInset);
}

void FMShowImage::slot_receiveImage(QString imageId)
{
    bool ok = false;
    const int index = imageId.toInt(&ok, 10);
    // The id is a decimal index into m_images; other text and indexes out of range are ignored.
    if (!ok || index < 0 || index >= m_images.size())
        return;
    showImage(QImage(m_images.at(index)));
}

void FMShowImage::on_pushButton_showimage_clicked()
{
    ++m_clickCount;
    // The window runs from the first click, and later clicks do not extend it.
    if (!m_clickTimer->isActive())
        m_clickTimer->start(kClickWindowMs);
    // The signal comes once per selection, until cancelCheck() clears the flag.
    if (!m_selected) {
        m_selected = true;
        applyLook(true);
        emit sig_fm1Click(objectName());
    }
}

void FMShowImage::on_pushButton_images_clicked()
{
    emit sig_fm1ImgLoadImg(objectName());
}

void FMShowImage::on_pushButton_delete_clicked()
{
    setNote(QString());
    ui->pushButton_showimage->setIcon(QIcon());
    // Empties the display but not m_images; the signal leaves the rest to the receiver.
    m_shownIndex = -1;
    emit sig_fm1ImgDelete(objectName());
}

void FMShowImage::applyLook(bool selected)
{
    ui->pushButton_showimage->setStyleSheet(QString::fromLatin1(selected ? kSelectedLook : kNormalLook));
}

void FMShowImage::render(const QImage &image, int w, int h)
{
    QPixmap pixmap = QPixmap::fromImage(image);
    // The ratio is kept: 200 by 100 drawn into 95 by 95 becomes 95 by 47. A null pixmap is not
    // scaled and gives an empty icon.
    if (!pixmap.isNull())
        pixmap = pixmap.scaled(w, h, Qt::KeepAspectRatio, Qt::FastTransformation);
    ui->pushButton_showimage->setIcon(QIcon(pixmap));
    ui->pushButton_showimage->setIconSize(QSize(w, h));
}
