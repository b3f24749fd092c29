#include "FullMouth/FullMouthType.h"

#include <QApplication>
#include <QDebug>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QSet>
#include <QShortcut>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>
#include <algorithm>
#include <limits>
#include <memory>

#include "FullMouth/FullMouthImages.h"
#include "SQLService/ChangeNotices.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "SQLService/PictureCheck.h"
#include "FullMouth/FullMouthSingleType.h"
#include "quillon/widgets/FlowLayout.h"
#include "Landing/ShellMessage.h"
#include "Records/ErrorText.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Tools/FramelessHelper.h"
#include "Tools/JobQueue.h"
#include "Tools/MyLogger.h"

#include "Tavlo0.h"
#include "Tavlo1.h"
#include "Tavlo10.h"
#include "Tavlo11.h"
#include "Tavlo12.h"
#include "Tavlo2.h"
#include "Tavlo3.h"
#include "Tavlo4.h"
#include "Tavlo5.h"
#include "Tavlo6.h"
#include "Tavlo7.h"
#include "Tavlo8.h"

static void initFullMouthResources()
{
    Q_INIT_RESOURCE(fullmouth);
}

// What a save sends: the record's strings (not its pictures) and the layout's picture.
struct FullMouthSaveRequest {
    QString mode;
    FullMouthData data;
    QImage preview;
    QString mark;
    bool askFirst = false;
    QString thumbnailUrl;  // of the stored composite, fetched again after an update
};

namespace {

// How long the layout window's frame is waited for after it is shown: 40 steps of 50 ms.
constexpr int kFitAttempts = 40;
constexpr int kFitStepMs = 50;

// The code of a save refused here because the layout gave no picture (no server code).
constexpr int kNoPicture = std::numeric_limits<int>::min();
// A save that takes longer than this shows its window marked as waiting.
constexpr int kPendingMarkMs = 300;
// A save whose answer was lost looks for its series twice, this far apart, for a request still
// on its way to the server.
constexpr int kStoredSettleMs = 2000;

// Saves not yet answered, of every host.
int g_savesPending = 0;

// The one worker of the series: saves and listings of every host, one after the other, in the
// order they were asked. It lives as long as the program, so a host closed while its save waits
// does not wait for it.
JobQueue *seriesWorker()
{
    static QPointer<JobQueue> worker;
    if (!worker)
        worker = new JobQueue(QCoreApplication::instance());
    return worker;
}

const char *const kScrollBarStyle =
    "QScrollArea{border:none;background:rgb(22,24,28);}"
    "QScrollBar:vertical{width:8px;background:transparent;margin:0px;}"
    "QScrollBar::handle:vertical{background:rgba(165,175,194,0.4);border-radius:4px;min-height:20px;}"
    "QScrollBar::add-line:vertical{image:url(:/patient/images/patient/down.png);height:0px;}"
    "QScrollBar::sub-line:vertical{image:url(:/patient/images/patient/up.png);height:0px;}"
    "QScrollBar:horizontal{height:8px;background:transparent;margin:0px;}"
    "QScrollBar::handle:horizontal{background:rgba(165,175,194,0.4);border-radius:4px;min-width:20px;}"
    "QScrollBar::add-line:horizontal{image:url(:/patient/images/patient/right.png);width:0px;}"
    "QScrollBar::sub-line:horizontal{image:url(:/patient/images/patient/left.png);width:0px;}";

QString *locationField(FullMouthData &data, int n);
bool seriesGoneOn(Service &worker, const QString &imageId);



// On the worker: stores the series and reads what the answer needs. A refusal is checked
// against the patient's image list: the images it no longer holds are named ("gone").
QVariantMap storeOnWorker(Service worker, FullMouthSaveRequest request)
{
    QVariantMap answer;
    FullMouthData &data = request.data;
    int code = 0;
    bool unknown = false;
    if (request.mode == QLatin1String("insert") && data.id.isEmpty()) {
        // The series carries its own mark: after an add whose answer was lost the server is asked
        // for the series of that mark first, and that one is updated instead of a second added.
        bool maybe = false;
        code = worker.addFullMouthUnlessStored(request.preview, &data, request.mark, request.askFirst,
                                               kStoredSettleMs, &maybe);
        answer["maybeStored"] = maybe;
        unknown = maybe && code == 800;
    } else {
        code = worker.updateFullMouth(data, request.preview);
        unknown = worker.answerLost(code);
    }
    answer["code"] = code;
    answer["unknown"] = unknown;
    if (code == 1000) {
        answer["id"] = data.id;
        answer["imageId"] = data.imageId;
        answer["zoomImage"] = data.zoomImage;
        // The server drew a new composite: its small picture again.
        if (request.mode == QLatin1String("update") && !request.thumbnailUrl.isEmpty())
            answer["thumbnail"] = worker.loadImageFromUrl(request.thumbnailUrl);
        MyLogger::log_qInfo("FullMouthType", "the full mouth series is saved, id ", data.id);
        return answer;
    }
    MyLogger::log_qCritical("FullMouthType", "save failed ", code);
    // The server refuses the series of a patient it no longer holds (deleted on another workstation).
    if (code == 1002 && worker.patientExists(data.patientId) == 0) {
        answer["patientGone"] = true;
        return answer;
    }
    // A stored series the server no longer holds (deleted on another workstation).
    if (request.mode == QLatin1String("update") && Service::answeredRefusal(code) && code != Service::kImageDeleted &&
        seriesGoneOn(worker, data.imageId)) {
        answer["seriesGone"] = true;
        return answer;
    }
    if (!Service::outcomeUnknown(code)) {
        QStringList listed;
        if (worker.listedImageIds(data.patientId, &listed) == 1000) {
            QStringList gone;
            for (int n = 1; n <= 30; ++n) {
                const QString id = *locationField(data, n);
                if (!id.isEmpty() && !listed.contains(id) && !gone.contains(id))
                    gone << id;
            }
            answer["gone"] = gone;
        }
    }
    return answer;
}

// Whether the server answers that it holds no series of that composite.
bool seriesGoneOn(Service &worker, const QString &imageId)
{
    FullMouthData probe;
    probe.imageId = imageId;
    return worker.queryFullMouth(&probe) == 1000 && probe.id.isEmpty();
}

// The same picture, whatever its pixel format.
bool samePicture(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return false;
    return a.convertToFormat(QImage::Format_RGB32) == b.convertToFormat(QImage::Format_RGB32);
}

QString *locationField(FullMouthData &data, int n)
{
    QString *fields[30] = {&data.pos1,  &data.pos2,  &data.pos3,  &data.pos4,  &data.pos5,  &data.pos6,
                           &data.pos7,  &data.pos8,  &data.pos9,  &data.pos10, &data.pos11, &data.pos12,
                           &data.pos13, &data.pos14, &data.pos15, &data.pos16, &data.pos17, &data.pos18,
                           &data.pos19, &data.pos20, &data.pos21, &data.pos22, &data.pos23, &data.pos24,
                           &data.pos25, &data.pos26, &data.pos27, &data.pos28, &data.pos29, &data.pos30};
    return n >= 1 && n <= 30 ? fields[n - 1] : nullptr;
}

}  // namespace

FullMouthType::FullMouthType(Service *service, Patients *patients, QString patientId, QString mode, QWidget *parent)
    : QDialog(parent), m_service(service), m_patients(patients), m_qstrMode(std::move(mode)),
      m_saveMark(Service::newSaveMark()), m_window(parent ? parent->window() : nullptr)
{
    initFullMouthResources();
    setupForm();
    if (m_patients)
        m_patients->GetPatient(patientId, &m_patient);
    m_fmData.patientId = patientId;

    auto row = [this](int n, auto factory) {
        const QString tile = QStringLiteral("FMS%1").arg(n);
        m_rows.push_back({tile, QStringLiteral(":/images/fullMouth/%1.png").arg(tile), QString::number(n), factory});
    };
    auto make = [this](auto *layout) {
        using T = std::remove_pointer_t<decltype(layout)>;
        Layout l;
        l.object = layout;
        l.show = [layout] { layout->show(); };
        l.showIn = [layout](QRect area) { layout->showIn(area); };
        l.init = [layout](FullMouthData data) { layout->init(std::move(data)); };
        l.showImage = [layout](QString name, QImage image) { layout->showImage(std::move(name), std::move(image)); };
        l.getPreView = [layout] { return layout->getPreView(); };
        l.setNote = [layout](QString name, QString note) { layout->setNote(std::move(name), std::move(note)); };
        l.destroy = [layout] { delete static_cast<T *>(layout); };
        connect(layout, SIGNAL(sig_DLLclickOn(QString)), this, SLOT(slot_clickOn(QString)));
        connect(layout, SIGNAL(sig_DLLdoubleClick(QString)), this, SLOT(slot_doubleClick(QString)));
        connect(layout, SIGNAL(sig_DLLloadImg(QString)), this, SLOT(slot_loadImg(QString)));
        connect(layout, SIGNAL(sig_DLLdeleteImg(QString)), this, SLOT(slot_deleteImg(QString)));
        connect(layout, SIGNAL(sig_DLLsave(QImage)), this, SLOT(slot_save(QImage)));
        return l;
    };
    row(0, [make] { return make(new Tavlo0); });
    row(1, [make] { return make(new Tavlo1); });
    row(2, [make] { return make(new Tavlo2); });
    row(3, [make] { return make(new Tavlo3); });
    row(4, [make] { return make(new Tavlo4); });
    row(5, [make] { return make(new Tavlo5); });
    row(6, [make] { return make(new Tavlo6); });
    row(7, [make] { return make(new Tavlo7); });
    row(8, [make] { return make(new Tavlo8); });
    row(10, [make] { return make(new Tavlo10); });
    row(11, [make] { return make(new Tavlo11); });
    row(12, [make] { return make(new Tavlo12); });

    initTypes();
    if (m_service)
        connect(m_service->changeNotices(), &ChangeNotices::notice, this, &FullMouthType::ReceiveDataUpdate);
}

FullMouthType::~FullMouthType()
{
    delete m_frameless;
    for (Layout &layout : m_layouts) {
        if (layout.object)
            layout.destroy();
        layout = Layout();
    }
    delete m_imagesDialog;
    qDeleteAll(m_types);
}

void FullMouthType::setupForm()
{
    setObjectName(QStringLiteral("FullMouthType"));
    resize(766, 408);
    setStyleSheet(QStringLiteral("QDialog#FullMouthType{background-color:rgb(46,50,58);border:none;}"));
    auto *verticalLayout = new QVBoxLayout(this);
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    verticalLayout->setSpacing(2);
    verticalLayout->setContentsMargins(2, 2, 2, 2);

    widget_2 = new QWidget(this);
    widget_2->setObjectName(QStringLiteral("widget_2"));
    widget_2->setMinimumHeight(31);
    label_title = new QLabel(widget_2);
    label_title->setObjectName(QStringLiteral("label_title"));
    label_title->setGeometry(2, 2, 591, 28);
    label_title->setStyleSheet(QStringLiteral("font-size:16px;color:rgb(164,177,196);"));
    label_title->setText(tr("Choose full mouth mode"));
    toolButton_close = new QToolButton(widget_2);
    toolButton_close->setObjectName(QStringLiteral("toolButton_close"));
    toolButton_close->setGeometry(736, 8, 20, 20);
    toolButton_close->setIconSize(QSize(24, 24));
    toolButton_close->setStyleSheet(QStringLiteral(
        "QToolButton{border-image:url(:/patient/images/patient/clear.png);background-color:rgb(46,50,58);}"
        "QToolButton:hover{background-color:rgb(38,41,48);}"));
    verticalLayout->addWidget(widget_2);

    scrollArea = new QScrollArea(this);
    scrollArea->setObjectName(QStringLiteral("scrollArea"));
    scrollArea->setFrameShape(QFrame::NoFrame);
    scrollArea->setStyleSheet(QString::fromLatin1(kScrollBarStyle));
    scrollArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scrollArea->setWidgetResizable(true);
    scrollArea_widget = new QWidget;
    scrollArea_widget->setObjectName(QStringLiteral("scrollArea_widget"));
    scrollArea_widget->setGeometry(0, 0, 762, 338);
    scrollArea->setWidget(scrollArea_widget);
    verticalLayout->addWidget(scrollArea);

    widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    widget->setMinimumHeight(31);
    pushButton_ok = new QPushButton(widget);
    pushButton_ok->setObjectName(QStringLiteral("pushButton_ok"));
    pushButton_ok->setGeometry(620, 2, 121, 28);
    pushButton_ok->setFocusPolicy(Qt::NoFocus);
    pushButton_ok->setAutoDefault(false);
    pushButton_ok->setDefault(true);  // Return opens the chosen layout
    pushButton_ok->setText(tr("ok"));
    pushButton_ok->setStyleSheet(QStringLiteral(
        "QPushButton{border-radius:8px;border:1px solid rgb(60,66,77);color:rgb(164,177,196);background:transparent;}"
        "QPushButton:hover{background-color:rgb(0,206,180);color:black;}"));
    verticalLayout->addWidget(widget);

    setWindowTitle(tr("Choose full port mode"));
    setWindowFlags(windowFlags() | Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    m_frameless = FramelessHelper::attachDialog(this, 40, nullptr);
    QMetaObject::connectSlotsByName(this);
}

void FullMouthType::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(Qt::darkGray, 2));
    painter.drawRect(rect());
}

void FullMouthType::keyPressEvent(QKeyEvent *event)
{
    // A plain dialog's Escape only hides it: the page would go on believing the mode open.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        on_toolButton_close_clicked();
        return;
    }
    QDialog::keyPressEvent(event);
}

void FullMouthType::initTypes()
{
    m_flowLayout = new FlowLayout(scrollArea_widget, -1, -1, -1);
    for (const LayoutRow &row : m_rows) {
        auto *tile = new FullMouthSingleType(row.picture, row.tile, scrollArea_widget);
        connect(tile, &FullMouthSingleType::SendClicked, this, &FullMouthType::ReceiveClicked);
        connect(tile, &FullMouthSingleType::SendOpen, this, &FullMouthType::ReceiveOpen);
        m_flowLayout->addWidget(tile);
        m_types.append(tile);
        if (row.tile == QLatin1String("FMS0")) {
            tile->switchPixmap();
            m_qstrType = row.tile;
        }
    }
}

int FullMouthType::slotNumber(const QString &location)
{
    bool ok = false;
    const uint n = location.mid(3).toUInt(&ok, 10);
    return ok && n <= 30 ? static_cast<int>(n) : 0;
}

QString FullMouthType::imageIdOfLocation(const FullMouthData &data, const QString &location)
{
    const QString *field = locationField(const_cast<FullMouthData &>(data), slotNumber(location));
    return field ? *field : QString();
}

void FullMouthType::setLocationImageId(FullMouthData &data, const QString &location, const QString &imageId)
{
    if (QString *field = locationField(data, slotNumber(location)))
        *field = imageId;
}

bool FullMouthType::hasImage(const FullMouthData &data)
{
    for (int n = 1; n <= 30; ++n) {
        if (!locationField(const_cast<FullMouthData &>(data), n)->isEmpty())
            return true;
    }
    return false;
}

int FullMouthType::rowOfType(const QString &type) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (!type.isEmpty() && m_rows[i].type == type)
            return static_cast<int>(i);
    }
    return -1;
}

int FullMouthType::rowOfTile(const QString &tile) const
{
    for (size_t i = 0; i < m_rows.size(); ++i) {
        if (m_rows[i].tile == tile)
            return static_cast<int>(i);
    }
    return -1;
}

QObject *FullMouthType::layoutObject(const QString &type) const
{
    const int row = rowOfType(type);
    return row < 0 ? nullptr : m_layouts[static_cast<size_t>(row)].object;
}

void FullMouthType::ReceiveClicked(QString name)
{
    if (name == m_qstrType)
        return;
    for (FullMouthSingleType *tile : m_types) {
        if (tile->objectName() == m_qstrType || tile->objectName() == name)
            tile->switchPixmap();
    }
    m_qstrType = name;
}

void FullMouthType::ReceiveOpen(QString name)
{
    m_qstrType = name;
    const int row = rowOfTile(name);
    if (row >= 0)
        openLayout(row);
}

void FullMouthType::on_pushButton_ok_clicked()
{
    if (!m_qstrType.isEmpty())
        ReceiveOpen(m_qstrType);
}

void FullMouthType::openLayout(int row)
{
    Layout &layout = m_layouts[static_cast<size_t>(row)];
    if (layout.object)
        return;
    // The layout makes its window itself: the one top-level widget that is new after it.
    const QWidgetList before = QApplication::topLevelWidgets();
    const QSet<QWidget *> existing(before.begin(), before.end());
    layout = m_rows[static_cast<size_t>(row)].create();
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (!existing.contains(w) && w->objectName().startsWith(QLatin1String("FM"))) {
            layout.window = w;
            break;
        }
    }
    attachLayoutWindow(layout);
    hide();
    showLayout(layout);
    layout.init(FullMouthData());
    m_fmData.type = m_rows[static_cast<size_t>(row)].type;
    // A slot name that names no slot makes the layout select its first capture slot, which
    // it reports through sig_DLLclickOn: the first image then lands there.
    layout.showImage(QStringLiteral("pos0"), QImage());
}

void FullMouthType::attachLayoutWindow(Layout &layout)
{
    QWidget *window = layout.window;
    if (!window)
        return;
    // Escape ends the series as the window's close button does.
    auto *escape = new QShortcut(QKeySequence(Qt::Key_Escape), window);
    escape->setContext(Qt::WindowShortcut);
    connect(escape, &QShortcut::activated, window, &QWidget::close);
    // A tool window of the page: the window manager keeps it above the page, also when the page
    // is clicked, instead of letting the page cover it.
    QWidget *page = parentWidget() ? parentWidget()->window() : nullptr;
    if (page && page->windowHandle()) {
        window->setWindowFlags((window->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
        window->winId();
        window->windowHandle()->setTransientParent(page->windowHandle());
    }
}

void FullMouthType::showLayout(Layout &layout)
{
    if (!m_layoutArea.isValid()) {
        layout.show();
        return;
    }
    // The area is what the window may take, its frame with the title bar and the close button
    // included; the frame is drawn like the page's.
    QMargins frame;
    QWidget *page = parentWidget() ? parentWidget()->window() : nullptr;
    if (page && page->windowHandle() && page->isVisible())
        frame = page->windowHandle()->frameMargins();
    layout.showIn(m_layoutArea.marginsRemoved(frame));
    // A frameless page gives no measure: the window's own frame is known once the manager has
    // drawn it, and the window is fitted then.
    fitLayoutWindow(layout.window, m_layoutArea, kFitAttempts);
}

void FullMouthType::fitLayoutWindow(QPointer<QWidget> window, QRect area, int attempts)
{
    if (!window || !window->isVisible() || !window->windowHandle())
        return;
    const QMargins frame = window->windowHandle()->frameMargins();
    if (frame.isNull()) {
        if (attempts > 0)
            QTimer::singleShot(kFitStepMs, this, [this, window, area, attempts] { fitLayoutWindow(window, area, attempts - 1); });
        return;
    }
    const QRect inside = area.marginsRemoved(frame);
    if (window->geometry() != inside && inside.width() >= window->minimumWidth() &&
        inside.height() >= window->minimumHeight())
        window->setGeometry(inside);
}

QWidget *FullMouthType::layoutWindow(const QString &type) const
{
    const int row = rowOfType(type);
    return row < 0 ? nullptr : m_layouts[static_cast<size_t>(row)].window.data();
}

void FullMouthType::showImageInLayout(const QString &location, const QImage &picture)
{
    m_fmData.images.insert(location, picture);
    const int row = rowOfType(m_fmData.type);
    if (row < 0)
        return;
    Layout &layout = m_layouts[static_cast<size_t>(row)];
    if (layout.object)
        layout.showImage(location, picture);
}

QImage FullMouthType::pictureOf(const Image &image, const char *caller) const
{
    cv::Mat mat = image.GetZoomMat();
    if (mat.empty()) {
        mat = image.GetSmallMat();
        MyLogger::log_qInfo("FullMouthType", QString::fromLatin1(caller) + ",bigZoom is empty ", image.id);
    }
    return serviceendpoints::matToImage(mat);
}

void FullMouthType::setImageIdToLocation(QString location, QString imageId)
{
    Image image;
    if (!m_patient.GetImage(imageId, &image))
        return;
    if (image.zoomImageLoaded || !m_service || m_zoomTried.contains(imageId)) {
        showImageInLayout(location, pictureOf(image, "setImageIdToLocation"));
        return;
    }
    // The picture comes on the worker; the window takes no input until it is there.
    setLoading(+1);
    const int generation = m_initGeneration;
    Patient patient = m_patient;
    auto loaded = std::make_shared<Image>(image);
    m_zoomTried.insert(imageId);
    QPointer<FullMouthType> self(this);
    seriesWorker()->post(
        [worker = m_service->forWorker(), patient, loaded]() mutable {
            PictureDownloads downloads;
            worker.loadBigZoomImage(&patient, loaded.get(), &downloads);
            return QVariant();
        },
        [self, generation, location, imageId, loaded](const QVariant &) {
            if (!self)
                return;
            self->setLoading(-1);
            if (generation != self->m_initGeneration || self->m_finished ||
                imageIdOfLocation(self->m_fmData, location) != imageId)
                return;
            self->keepZoom(*loaded);
            if (loaded->zoomImageLoaded)
                self->m_serverPictures.insert(imageId, self->pictureOf(*loaded, "setImageIdToLocation"));
            self->showImageInLayout(location, self->pictureOf(*loaded, "setImageIdToLocation"));
        });
}

void FullMouthType::keepZoom(const Image &loaded)
{
    if (!loaded.zoomImageLoaded)
        return;
    Image here;
    if (!m_patient.GetImage(loaded.id, &here))
        return;
    here.SetZoomMat(loaded.GetZoomMat());
    here.zoomImageLoaded = true;
    m_patient.UpdateImage(&here);
    if (m_patients)
        m_patients->UpdatePatient(m_patient);
}

void FullMouthType::setLoading(int step)
{
    m_loads = std::max(0, m_loads + step);
    const bool loading = m_loads > 0;
    // The chooser's layouts and the layout window take no input while the series is on its way;
    // the chooser's close still ends it.
    scrollArea->setEnabled(!loading);
    pushButton_ok->setEnabled(!loading);
    if (QWidget *window = openLayoutWindow()) {
        window->setEnabled(!loading && !m_pending);
        if (loading)
            window->setCursor(Qt::BusyCursor);
        else if (!m_pending)
            window->unsetCursor();
    }
    if (!loading && m_ending && !m_pending && !m_finished)
        endSeries();
}

void FullMouthType::addImage(QString imageId)
{
    // Nothing goes into a series on its way to the server; an image known deleted says so.
    if (m_pending || m_finished)
        return;
    if (m_deletedIds.contains(imageId)) {
        const QString location = m_qstrClick;
        setLocationImageId(m_fmData, location, imageId);
        markDeleted(imageId);
        return;
    }
    Image image;
    if (!m_patient.GetImage(imageId, &image))
        return;
    const QImage picture = pictureOf(image, "addImage");
    setLocationImageId(m_fmData, m_qstrClick, imageId);
    m_notes.remove(m_qstrClick);
    showImageInLayout(m_qstrClick, picture);
}

void FullMouthType::ReceiveImage(QString imageId, cv::Mat zoom)
{
    if (m_pending || m_finished) {
        MyLogger::log_qInfo("FullMouthType", "an image while the series is saved stays out of it: ", imageId);
        return;
    }
    Patient cached;
    if (!m_patients || !m_patients->GetPatient(m_fmData.patientId, &cached))
        return;
    m_patient = cached;
    for (Image &image : m_patient.images) {
        if (image.id == imageId) {
            image.SetLoadedSmallMat(zoom);
            image.SetZoomMat(zoom);
            image.zoomImageLoaded = true;
            break;
        }
    }
    m_patients->UpdatePatient(m_patient);
    addImage(imageId);
}

void FullMouthType::fillLocations()
{
    // Images the patient's record does not hold may have been deleted: the server is asked.
    QStringList unknown;
    for (int n = 1; n <= 30; ++n) {
        const QString location = QStringLiteral("pos%1").arg(n);
        const QString imageId = imageIdOfLocation(m_fmData, location);
        if (imageId.isEmpty())
            continue;
        Image image;
        if (!m_patient.GetImage(imageId, &image)) {
            if (!unknown.contains(imageId))
                unknown << imageId;
            continue;
        }
        setImageIdToLocation(location, imageId);
    }
    checkDeletedImages(unknown, unknown);
}

void FullMouthType::ReceiveInit(QString imageId)
{
    m_fmData.imageId = imageId;
    if (!m_service)
        return;
    // The series and the pictures of its slots the patient's record holds come on the worker; a
    // newer ask, or the chooser's close, leaves this one's answer unused.
    const int generation = ++m_initGeneration;
    setLoading(+1);
    struct Answer {
        int code = 0;
        FullMouthData data;
        QList<Image> loaded;
    };
    auto answer = std::make_shared<Answer>();
    answer->data.imageId = imageId;
    answer->data.patientId = m_fmData.patientId;
    const Patient patient = m_patient;
    QPointer<FullMouthType> self(this);
    seriesWorker()->post(
        [worker = m_service->forWorker(), answer, patient]() mutable {
            answer->code = worker.queryFullMouth(&answer->data);
            if (answer->code != 1000 || answer->data.id.isEmpty())
                return QVariant();
            QSet<QString> wanted;
            for (int n = 1; n <= 30; ++n)
                wanted.insert(*locationField(answer->data, n));
            // The opening's slots share one memory: a server that gave no word once is not
            // asked for each other slot's picture.
            PictureDownloads downloads;
            for (Image image : patient.images) {
                if (!wanted.contains(image.id))
                    continue;
                Patient copy = patient;
                if (worker.loadBigZoomImage(&copy, &image, &downloads))
                    answer->loaded << image;
            }
            return QVariant();
        },
        [self, generation, answer](const QVariant &) {
            if (!self)
                return;
            self->setLoading(-1);
            if (generation != self->m_initGeneration || self->m_finished)
                return;
            self->initAnswered(answer->code, answer->data, answer->loaded);
        });
}

void FullMouthType::initAnswered(int code, const FullMouthData &data, const QList<Image> &loaded)
{
    if (code == 1000 && data.id.isEmpty()) {
        MyLogger::log_qWarning("FullMouthType", "the server holds no series of the composite ", data.imageId);
        ShellMessage::information(this, tr("Tips"), seriesGoneText());
        return;
    }
    if (code != 1000) {
        ShellMessage::information(this, tr("Tips"), tr("Initialization failed, please check the server"));
        return;
    }
    const QString patientId = m_fmData.patientId;
    m_fmData = data;
    m_fmData.patientId = patientId;
    for (const Image &image : loaded) {
        keepZoom(image);
        m_serverPictures.insert(image.id, pictureOf(image, "ReceiveInit"));
    }
    // A picture the worker could not get shows the small one; it is not asked again.
    for (int n = 1; n <= 30; ++n)
        m_zoomTried.insert(*locationField(m_fmData, n));
    m_storedSlots = slotIds();
    const int row = rowOfType(m_fmData.type);
    if (row >= 0)
        openLayout(row);
    fillLocations();
}

std::array<QString, 30> FullMouthType::slotIds() const
{
    std::array<QString, 30> ids;
    for (int n = 1; n <= 30; ++n)
        ids[size_t(n - 1)] = *locationField(const_cast<FullMouthData &>(m_fmData), n);
    return ids;
}

bool FullMouthType::changed() const { return slotIds() != m_storedSlots || m_picturesReloaded; }

FullMouthType::Layout *FullMouthType::openLayoutObject()
{
    const int row = rowOfType(m_fmData.type);
    if (row < 0 || !m_layouts[static_cast<size_t>(row)].object)
        return nullptr;
    return &m_layouts[static_cast<size_t>(row)];
}

QWidget *FullMouthType::openLayoutWindow() const { return layoutWindow(m_fmData.type); }

// ---- deleted images ----------------------------------------------------------------------------

void FullMouthType::ReceiveDataUpdate(QString kind, QString value)
{
    if (value.isEmpty() || value != m_fmData.patientId)
        return;
    if (kind == QLatin1String("deleteFullMouthImage")) {
        checkSeriesGone();
        return;
    }
    const bool picture = kind == QLatin1String("updateImage");
    if (!picture && kind != QLatin1String("deleteImageLogic"))
        return;
    QStringList shown;
    for (const QString &id : slotIds())
        if (!id.isEmpty() && !shown.contains(id))
            shown << id;
    if (picture)
        checkDeletedImages(shown, shown, true);
    else
        checkDeletedImages(shown);
}

void FullMouthType::checkSeriesGone()
{
    if (m_qstrMode != QLatin1String("update") || m_fmData.imageId.isEmpty() || !m_service || m_finished)
        return;
    const QString composite = m_fmData.imageId;
    QPointer<FullMouthType> self(this);
    seriesWorker()->post([worker = m_service->forWorker(), composite]() mutable {
        return QVariant(seriesGoneOn(worker, composite));
    },
                         [self, composite](const QVariant &gone) {
                             if (!self || !gone.toBool() || self->m_fmData.imageId != composite ||
                                 self->m_finished)
                                 return;
                             self->becomeNewSeries();
                             ShellMessage::information(self, tr("Tips"),
                                                       seriesGoneText() + "\n" +
                                                           tr("Its images stay here; saving stores them as a new "
                                                              "full mouth series."));
                         });
}

namespace {

// On the worker: the patient's image ids the server lists ("listed") and the server's pictures
// of those of wantPictures it lists ("pictures"); invalid when the list could not be had.
QVariant listAndFetch(Service worker, const QString &guid, const QStringList &wantPictures)
{
    QStringList listed;
    if (worker.listedImageIds(guid, &listed) != 1000)
        return QVariant();
    QVariantMap answer{{"listed", listed}};
    QStringList wanted;
    for (const QString &id : wantPictures)
        if (listed.contains(id))
            wanted << id;
    QVariantMap pictures;
    // This fetch's own memory: a road that got no word in an earlier load is tried again here.
    PictureDownloads downloads;
    constexpr int kPage = 1000;
    for (int page = 1; !wanted.isEmpty() && page <= listed.size() / kPage + 1; ++page) {
        Patient patient;
        patient.guid = guid;
        int total = 0;
        if (worker.queryImageByPage(&patient, page, kPage, &total, "", "", "", "", "", "", "") != 1000)
            break;
        for (Image &image : patient.images) {
            if (!wanted.removeAll(image.id) || !worker.loadBigZoomImage(&patient, &image, &downloads))
                continue;
            cv::Mat mat = image.GetZoomMat();
            if (mat.empty())
                mat = image.GetSmallMat();
            pictures.insert(image.id, serviceendpoints::matToImage(mat));
        }
    }
    answer["pictures"] = pictures;
    return QVariant(answer);
}

}  // namespace

void FullMouthType::checkDeletedImages(const QStringList &imageIds, const QStringList &wantPictures, bool replace)
{
    if (imageIds.isEmpty() || !m_service)
        return;
    const QString guid = m_fmData.patientId;
    QPointer<FullMouthType> self(this);
    // Images the patient's record here does not hold (another page of the list) are among
    // wantPictures: their slots show the server's pictures.
    seriesWorker()->post([worker = m_service->forWorker(), guid, wantPictures] {
        return listAndFetch(worker, guid, wantPictures);
    },
                         [self, imageIds, replace](const QVariant &result) {
                             if (self && result.isValid())
                                 self->applyListing(result.toMap(), imageIds, replace);
                         });
}

bool FullMouthType::applyListing(const QVariantMap &answer, const QStringList &imageIds, bool replace, bool finishing)
{
    bool applied = false;
    const QStringList listed = answer.value("listed").toStringList();
    for (const QString &id : imageIds)
        if (!listed.contains(id)) {
            markDeleted(id);
            applied = true;
        }
    const QVariantMap pictures = answer.value("pictures").toMap();
    for (auto it = pictures.begin(); it != pictures.end(); ++it) {
        const QImage picture = it.value().value<QImage>();
        for (int n = 1; n <= 30 && !picture.isNull(); ++n) {
            const QString location = QStringLiteral("pos%1").arg(n);
            // Only a slot that still holds the image and shows nothing yet, or, for a picture
            // changed on the server, shows another picture than the server's.
            if (imageIdOfLocation(m_fmData, location) != it.key())
                continue;
            // A slot whose picture did not come shows nothing: a later load fills it.
            const bool shows = !m_fmData.images.value(location).isNull();
            if (shows) {
                // Before storing, a picture counts as changed only against the server's picture
                // the slot took (not one handed over by the acquisition).
                const QImage before = finishing ? m_serverPictures.value(it.key()) : m_fmData.images.value(location);
                if (!replace || before.isNull() || samePicture(before, picture))
                    continue;
            }
            if (shows) {
                MyLogger::log_qInfo("FullMouthType", "the picture of " + location + " changed on the server: ", it.key());
                // What the server holds of the series shows the old picture: a change to store.
                if (m_storedSlots[size_t(n - 1)] == it.key())
                    m_picturesReloaded = true;
                ++m_pictureReloads;
            }
            showImageInLayout(location, picture);
            m_serverPictures.insert(it.key(), picture);
            applied = true;
        }
    }
    return applied;
}

void FullMouthType::markDeleted(const QString &imageId)
{
    if (imageId.isEmpty())
        return;
    m_deletedIds.insert(imageId);
    const bool here = m_service && m_service->deletedHere(imageId);
    const QString note = here ? tr("This image was deleted") : tr("This image was deleted on another workstation");
    Layout *layout = openLayoutObject();
    for (int n = 1; n <= 30; ++n) {
        QString *field = locationField(m_fmData, n);
        if (*field != imageId)
            continue;
        const QString location = QStringLiteral("pos%1").arg(n);
        MyLogger::log_qWarning("FullMouthType", "the image of " + location + " was deleted: ", imageId);
        field->clear();
        // What the server holds of it is no change of the user's.
        if (m_storedSlots[size_t(n - 1)] == imageId)
            m_storedSlots[size_t(n - 1)].clear();
        m_fmData.images.remove(location);
        m_notes.insert(location, note);
        if (layout)
            layout->setNote(location, note);
    }
}

// ---- saving --------------------------------------------------------------------------------------

int FullMouthType::savesPending() { return g_savesPending; }

bool FullMouthType::workerIdle() { return seriesWorker()->pending() == 0; }

void FullMouthType::release(FullMouthType *host)
{
    if (!host)
        return;
    QWidget *window = host->openLayoutWindow();
    const bool shown = host->isVisible();
    QWidget *owner = host->parentWidget();
    QWidget *top = host->m_window;
    if (host->m_finished || !top || top == owner || (!host->m_pending && !shown && !(window && window->isVisible()))) {
        delete host;
        return;
    }
    MyLogger::log_qInfo("FullMouthType", "the series stays open after its thumbnail went", host->m_fmData.imageId);
    host->m_released = true;
    if (owner)
        host->disconnect(owner);
    host->setParent(top, host->windowFlags());
    if (shown)
        host->show();
}

QString FullMouthType::failureText(int code, bool unknown)
{
    if (unknown && code == 800)
        return tr("The data server did not answer; the full mouth series may have been saved. Saving again "
                  "will not make a second one");
    // 0: an answer without a result (an HTTP error page, a cut reply).
    const QString reason = code == kNoPicture             ? tr("The full mouth picture is empty")
                           : code == 0                    ? tr("The data server refused the request")
                           : code == Service::kImageDeleted ? tr("An image of the series was deleted")
                                                          : ErrorText().ServerErrorText(code);
    return reason + "," + tr("failed to save the full mouth series");
}

QString FullMouthType::seriesGoneText()
{
    return tr("The full mouth series was deleted on another workstation");
}

void FullMouthType::becomeNewSeries()
{
    if (m_qstrMode != QLatin1String("update"))
        return;
    MyLogger::log_qWarning("FullMouthType", "the stored series is gone; the window holds a new one now", m_fmData.id);
    m_qstrMode = QStringLiteral("insert");
    m_storedGone = true;
    m_fmData.id.clear();
    m_fmData.imageId.clear();
    m_fmData.zoomImage.clear();
    m_storedSlots = {};
    m_picturesReloaded = false;
    m_saveMark = Service::newSaveMark();
    m_maybeStored = false;
}

QString FullMouthType::patientGoneText()
{
    return tr("The patient no longer exists on the data server") + "," + tr("failed to save the full mouth series");
}

FullMouthSaveRequest FullMouthType::saveRequest(const QImage &preview) const
{
    FullMouthSaveRequest request;
    request.mode = m_qstrMode;
    request.data = m_fmData;
    request.data.images.clear();
    request.preview = preview;
    request.mark = m_saveMark;
    request.askFirst = m_maybeStored;
    if (m_qstrMode == QLatin1String("update")) {
        Image composite;
        if (m_patient.GetImage(m_fmData.imageId, &composite))
            request.thumbnailUrl = composite.thumbnailUrl;
    }
    return request;
}

void FullMouthType::postSave(const QImage &preview, Road road)
{
    if (road == Road::End)
        m_ending = true;
    // The composite is the series' image on the server: a series is never stored without it.
    if (preview.isNull()) {
        MyLogger::log_qCritical("FullMouthType", "save refused: the full mouth picture is empty", m_fmData.imageId);
        QVariantMap refused{{"code", kNoPicture}};
        saveAnswered(refused, road, m_fmData);
        return;
    }
    setPending(true);
    ++g_savesPending;
    // A host closed meanwhile still has its failure told, over the window it was opened from.
    QPointer<QWidget> page = parentWidget() ? parentWidget()->window() : nullptr;
    const FullMouthSaveRequest request = saveRequest(preview);
    QStringList shown;
    for (const QString &id : slotIds())
        if (!id.isEmpty() && !shown.contains(id))
            shown << id;
    checkBeforeStore(request, road, page, shown);
}

void FullMouthType::checkBeforeStore(const FullMouthSaveRequest &request, Road road, QPointer<QWidget> page,
                                     const QStringList &shown)
{
    QPointer<FullMouthType> self(this);
    // A change notice this window missed (its web socket down): the slots' images are asked for
    // first, and one deleted or changed elsewhere is treated as its notice would have been.
    const QString guid = m_fmData.patientId;
    const quint64 heard = m_service->changeNotices()->deletions(guid);
    seriesWorker()->post(
        [worker = m_service->forWorker(), guid, shown] { return listAndFetch(worker, guid, shown); },
        [self, page, road, request, shown, guid, heard, worker = m_service->forWorker()](const QVariant &result) {
            if (!self) {
                sendStore(worker, request, self, page, road);
                return;
            }
            // A deletion heard while the answer was on its way may be of a slot's image: asked again.
            if (self->m_service->changeNotices()->deletions(guid) != heard) {
                self->checkBeforeStore(request, road, page, shown);
                return;
            }
            if (!result.isValid() || !self->applyListing(result.toMap(), shown, true, true)) {
                sendStore(worker, request, self, page, road);
                return;
            }
            MyLogger::log_qWarning("FullMouthType", "a slot's image changed elsewhere before the series was stored",
                                   request.data.imageId);
            if (!self->changed()) {
                // Back to what the server holds: nothing to store.
                --g_savesPending;
                self->setPending(false);
                self->finish(false, self->m_ending ? Road::End : road);
                return;
            }
            // Drawn as the window shows its slots, not greyed as it is while it waits.
            Layout *layout = self->openLayoutObject();
            QWidget *window = self->openLayoutWindow();
            if (window)
                window->setEnabled(true);
            const QImage redrawn = layout ? layout->getPreView() : QImage();
            if (window)
                window->setEnabled(false);
            if (redrawn.isNull()) {
                --g_savesPending;
                self->saveAnswered(QVariantMap{{"code", kNoPicture}}, road, self->m_fmData);
                return;
            }
            sendStore(worker, self->saveRequest(redrawn), self, page, road);
        });
}

void FullMouthType::sendStore(const Service &worker, const FullMouthSaveRequest &request, QPointer<FullMouthType> self,
                              QPointer<QWidget> page, Road road)
{
    const FullMouthData sent = request.data;
    seriesWorker()->post([worker, request]() { return QVariant(storeOnWorker(worker, request)); },
                         [self, page, road, sent](const QVariant &result) {
                             --g_savesPending;
                             const QVariantMap answer = result.toMap();
                             if (self) {
                                 self->saveAnswered(answer, road, sent);
                                 return;
                             }
                             // A refusal for an image the server no longer holds names that.
                             const int code = answer.value("gone").toStringList().isEmpty()
                                                  ? answer.value("code").toInt()
                                                  : Service::kImageDeleted;
                             if (code != 1000)
                                 ShellMessage::warning(page, tr("Tips"),
                                                       answer.value("patientGone").toBool()
                                                           ? patientGoneText()
                                                           : failureText(code, answer.value("unknown").toBool()));
                         });
}

void FullMouthType::saveAnswered(const QVariantMap &answer, Road road, const FullMouthData &sent)
{
    setPending(false);
    const bool ending = road == Road::End || m_ending;
    const int code = answer.value("code").toInt();
    if (answer.contains("maybeStored"))
        m_maybeStored = answer.value("maybeStored").toBool();
    // What an earlier request of this save stored was deleted elsewhere: a next save is a new series.
    if (code == Service::kSavedRecordDeleted) {
        m_saveMark = Service::newSaveMark();
        m_maybeStored = false;
    }
    if (code == 1000) {
        if (m_fmData.id.isEmpty()) {
            m_fmData.id = answer.value("id").toString();
            m_fmData.imageId = answer.value("imageId").toString();
            m_fmData.zoomImage = answer.value("zoomImage").toString();
        }
        m_maybeStored = false;
        m_picturesReloaded = false;
        FullMouthData stored = sent;
        for (int n = 1; n <= 30; ++n)
            m_storedSlots[size_t(n - 1)] = *locationField(stored, n);
        const QImage small = answer.value("thumbnail").value<QImage>();
        Image composite;
        if (!small.isNull() && m_patient.GetImage(m_fmData.imageId, &composite)) {
            composite.SetLoadedSmallMat(serviceendpoints::imageToMat(small));
            m_patient.UpdateImage(&composite);
            if (m_patients)
                m_patients->UpdatePatient(m_patient);
        }
        finish(true, road);
        return;
    }
    if (answer.value("patientGone").toBool()) {
        // No retry can store it: the series ends unsaved with the reason.
        QPointer<FullMouthType> self(this);
        ShellMessage::warning(this, tr("Tips"), patientGoneText());
        if (self)
            finish(false, m_ending ? Road::End : road);
        return;
    }
    QString failure;
    if (answer.value("seriesGone").toBool()) {
        // The slots the user filled stay: the window now holds a new series, which its next save
        // adds; the page ending it ends it unsaved, as any failure does.
        becomeNewSeries();
        failure = seriesGoneText() + "," + tr("failed to save the full mouth series");
    } else {
        const QStringList gone = answer.value("gone").toStringList();
        if (!gone.isEmpty()) {
            // The server holds these images as deleted (a notice this window missed): their slots
            // say so and are emptied, and the series goes without them.
            for (const QString &id : gone)
                markDeleted(id);
            if (ending) {
                Layout *layout = openLayoutObject();
                postSave(layout ? layout->getPreView() : QImage(), Road::End);
                return;
            }
            QPointer<FullMouthType> self(this);
            ShellMessage::warning(this, tr("Tips"),
                                  tr("An image of the series was deleted; its slot says so and is empty now. The "
                                     "series is not saved yet"));
            if (self)
                reshowLayoutLater();
            return;
        }
        failure = failureText(code, answer.value("unknown").toBool());
    }
    QPointer<FullMouthType> self(this);
    if (ending) {
        ShellMessage::warning(this, tr("Tips"), failure);
        if (self)
            finish(false, road);
        return;
    }
    const auto keep = ShellMessage::show(this, QMessageBox::Warning, tr("Tips"),
                                         failure + "\n" + tr("Keep the full mouth series open?"),
                                         QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Yes);
    if (!self)
        return;
    if (keep != QMessageBox::No && !m_ending) {
        reshowLayoutLater();
        return;
    }
    finish(false, m_ending ? Road::End : road);
}

void FullMouthType::finish(bool sent, Road road)
{
    m_finished = true;
    if (QWidget *window = openLayoutWindow())
        window->hide();
    if (road == Road::End || m_ending || m_released) {
        close();
        deleteLater();
        return;
    }
    emit fullmouthClose(sent);
    close();
}

void FullMouthType::setPending(bool pending)
{
    m_pending = pending;
    ++m_pendingGeneration;
    if (QWidget *window = openLayoutWindow()) {
        window->setEnabled(!pending && m_loads == 0);
        if (pending || m_loads > 0)
            window->setCursor(Qt::BusyCursor);
        else
            window->unsetCursor();
    }
    if (m_pendingLabel)
        m_pendingLabel->hide();
    if (pending) {
        // A quick answer shows nothing; a save that waits shows its window, marked.
        const int generation = m_pendingGeneration;
        QTimer::singleShot(kPendingMarkMs, this, [this, generation] {
            if (m_pending && generation == m_pendingGeneration)
                showPendingMark();
        });
    }
    emit savePendingChanged(pending);
}

void FullMouthType::showPendingMark()
{
    Layout *layout = openLayoutObject();
    QWidget *window = openLayoutWindow();
    if (!layout || !window)
        return;
    if (!window->isVisible())
        showLayout(*layout);
    if (!m_pendingLabel) {
        m_pendingLabel = new QLabel(window);
        m_pendingLabel->setObjectName(QStringLiteral("label_fullMouthPending"));
        m_pendingLabel->setAlignment(Qt::AlignCenter);
        window->installEventFilter(this);
    }
    m_pendingLabel->setText(tr("Saving the full mouth series, please wait"));
    placePendingMark();
    m_pendingLabel->show();
    m_pendingLabel->raise();
}

void FullMouthType::placePendingMark()
{
    // In the middle of the window, over the slots.
    auto *window = static_cast<QWidget *>(m_pendingLabel->parent());
    const QSize size(std::min(window->width(), std::max(420, m_pendingLabel->sizeHint().width() + 60)), 56);
    m_pendingLabel->setGeometry(QRect(QPoint((window->width() - size.width()) / 2, (window->height() - size.height()) / 2),
                                      size));
}

bool FullMouthType::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::Resize && m_pendingLabel && watched == m_pendingLabel->parent())
        placePendingMark();
    return QDialog::eventFilter(watched, event);
}

void FullMouthType::slot_save(QImage fmPreImg)
{
    qDebug() << "FullMouthType::slot_save";
    // The window closed while its save waits, or while its pictures come: it comes back until then.
    if (m_pending || m_loads > 0) {
        reshowLayoutLater();
        return;
    }
    if (m_finished)
        return;
    if (!changed()) {
        finish(false, Road::Window);
        return;
    }
    QPointer<FullMouthType> self(this);
    // What the window showed at its close; the slots may change during the question (an image
    // deleted elsewhere is emptied then).
    const std::array<QString, 30> shown = slotIds();
    const int reloads = m_pictureReloads;
    if (m_qstrMode == QLatin1String("update") || m_storedGone) {
        // A stored series is changed (or, gone from the server, stored again) only when the user says so.
        const auto answer = ShellMessage::show(this, QMessageBox::Information, tr("Tips"),
                                               tr("Do you want to save the changes?"),
                                               QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes, QMessageBox::Cancel);
        if (!self)
            return;
        // Escape keeps the series open with its changes.
        if (answer == QMessageBox::Cancel) {
            reshowLayoutLater();
            return;
        }
        if (answer != QMessageBox::Yes) {
            finish(false, Road::Window);
            return;
        }
    } else if (m_askBeforeClose) {
        // Closing the layout window ends a series that is being filled: asked first where the
        // host wants it.
        const auto answer = ShellMessage::show(
            this, QMessageBox::Question, tr("Tips"),
            tr("Finish the full mouth series? It is saved now, and new images no longer go into it."),
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (!self)
            return;
        if (answer != QMessageBox::Yes) {
            reshowLayoutLater();
            return;
        }
    }
    if (m_pending || m_finished)
        return;
    if (slotIds() != shown || m_pictureReloads != reloads) {
        // The picture of the close shows what is no longer in the slots (or a picture changed
        // on the server since): drawn again, and a
        // series that is back to what the server holds is not written.
        if (!changed()) {
            finish(false, Road::Window);
            return;
        }
        Layout *layout = openLayoutObject();
        fmPreImg = layout ? layout->getPreView() : QImage();
    }
    postSave(fmPreImg, Road::Window);
}

void FullMouthType::reshowLayoutLater()
{
    // The layout window is closing to save: bring it back with its slots once the close has run.
    QTimer::singleShot(0, this, [this] {
        Layout *layout = openLayoutObject();
        if (layout && !m_finished)
            showLayout(*layout);
    });
}

void FullMouthType::saveFullImage()
{
    Layout *layout = openLayoutObject();
    if (m_fmData.type.isEmpty() || m_pending || m_finished || m_loads > 0)
        return;
    qDebug() << "slot_save(fmPreImg)";
    if (!changed()) {
        finish(false, Road::Page);
        return;
    }
    postSave(layout ? layout->getPreView() : QImage(), Road::Page);
}

void FullMouthType::endSeries()
{
    m_ending = true;
    if (m_pending || m_loads > 0)
        return;  // the answer ends it
    Layout *layout = openLayoutObject();
    if (m_finished || !layout || !changed()) {
        finish(false, Road::End);
        return;
    }
    postSave(layout->getPreView(), Road::End);
}

void FullMouthType::slot_clickOn(QString objName)
{
    m_qstrClick = objName;
    qDebug() << "m_qstrClick = " << objName;
}

void FullMouthType::slot_doubleClick(QString objName)
{
    qDebug() << "slot_doubleClick";
    m_qstrClick = objName;
    const QString imageId = imageIdOfLocation(m_fmData, objName);
    if (!imageId.isEmpty())
        emit fullmouthDoubleClick(imageId);
}

void FullMouthType::slot_loadImg(QString objName)
{
    if (m_pending || m_finished)
        return;
    m_qstrClick = objName;
    delete m_imagesDialog;
    m_imagesDialog = new FullMouthImages(m_service, m_patients, this);
    connect(m_imagesDialog, &FullMouthImages::clickImageID, this, &FullMouthType::addImage);
    m_imagesDialog->setModal(true);
    m_imagesDialog->show();
    Patient cached;
    if (m_patients && m_patients->GetPatient(m_fmData.patientId, &cached))
        m_patient = cached;
    m_imagesDialog->loadImages(&m_patient);
}

void FullMouthType::slot_deleteImg(QString objName)
{
    m_fmData.images.remove(objName);
    m_notes.remove(objName);
    setLocationImageId(m_fmData, objName, QString());
}

void FullMouthType::on_toolButton_close_clicked()
{
    ++m_initGeneration;
    emit fullmouthClose(false);
    close();
    if (m_released)
        deleteLater();
}
