/*
 * Shows one stored image of a patient with its teeth, X-ray values, rating, texts and details, and
 * lets the user change them or move the image to another patient. InitImageInformation fills the
 * form from the patient cache, and edits go through markChanged, which enables Save and Reset.
 * commit sends a copy of the fields and then the move; committed takes the answer, updates the
 * cache and closes the dialog. m_bChanged and m_bMovePending say what is still to be sent, and
 * m_bEcho mutes the charts' reports while one is being cleared. Closing and a second save are
 * refused while a save is on its way.
 */
#include "HVKWidget/imageinformation.h"

#include <QCloseEvent>
#include <QDoubleSpinBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
#include <memory>

#include "HVKWidget/adulttooth.h"
#include "HVKWidget/childtooth.h"
#include "HVKWidget/OriginalPictureLoader.h"
#include "Landing/ShellMessage.h"
#include "Patient/PatientPageFetch.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "SQLService/ServiceEndpointHelpers.h"
#include "Setting/SettingStore.h"
#include "Tools/FramelessHelper.h"
#include "Tools/MyLogger.h"

// The pictures of this dialog, its neighbours' scroll arrows among them, live in a resource
// file of the static library: naming it here links it into every program that has the dialog.
static void initDetailsResources()
{
    // Qt's macro declares an external function and must not be used inside a namespace, so this
    // function stands before the anonymous one.
    Q_INIT_RESOURCE(imagedetails);
}

namespace {

// The static inside the function is built on first use, so the hook can be set at any point of the
// start-up. It is empty until setPatientFinder fills it.
ImageInformation::PatientFinder &finderHook()
{
    static ImageInformation::PatientFinder finder;
    return finder;
}

// Both arrays are indexed by Rating. The icon name and the text differ for the first one, "good"
// against "Excellent", and the texts are what is stored in the image: changing one would keep
// saved images from matching on loading.
const char *const kRatingIcons[3] = {"good", "Acceptable", "UnAcceptable"};
const char *const kRatingTexts[3] = {"Excellent", "Acceptable", "UnAcceptable"};

QLabel *makeLabel(QWidget *parent, const char *name, const QRect &geometry, const QString &text,
                  Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    label->setGeometry(geometry);
    label->setAlignment(align);
    return label;
}

QDoubleSpinBox *makeSpin(QWidget *parent, const char *name, int y)
{
    auto *box = new QDoubleSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setGeometry(715, y, 161, 24);
    // A stored value outside this range is limited when it is shown: 12000 appears as 9999.99.
    box->setRange(0, 9999.99);
    box->setDecimals(2);
    return box;
}

}  // namespace

// One finder serves all dialogs of this class. It is looked up when the button is clicked, so a
// dialog already open uses a newly set one as well.
void ImageInformation::setPatientFinder(PatientFinder finder)
{
    finderHook() = std::move(finder);
}

// Neither service nor patients is deleted here, so both must outlive the dialog. Without a service
// no picture is requested and commit ends in its failure message. When patient or image cannot be
// found, the constructor still completes and the dialog is told to close.
ImageInformation::ImageInformation(Service *service, Patients *patients, QString patientGuid, QString imageId,
                                   QWidget *parent)
    : QDialog(parent), m_service(service), m_patients(patients), m_patientGuid(std::move(patientGuid)),
      m_imageId(std::move(imageId))
{
    initDetailsResources();
    setupForm();
    m_saveAsk = new PatientPageFetch(this);

    auto *chartLayout = new QHBoxLayout(horizontalLayoutWidget);
    chartLayout->setContentsMargins(0, 0, 0, 0);
    chartLayout->setSpacing(0);
    m_adult = new AdultTooth(horizontalLayoutWidget);
    m_child = new ChildTooth(horizontalLayoutWidget);
    chartLayout->addWidget(m_adult);
    chartLayout->addWidget(m_child);
    // The connections must exist before InitImageInformation runs, since its signals carry the
    // numbering and the stored teeth to the charts. Both charts report to the same slots; the
    // patient type in the signal tells them apart.
    connect(this, &ImageInformation::SendToothCode, m_adult, &AdultTooth::ReceiveToothCode);
    connect(m_adult, &AdultTooth::SendPressed, this, &ImageInformation::ReceivePressed);
    connect(m_adult, &AdultTooth::SendPatientTypeClicked, this, &ImageInformation::ReceivePatientTypeClicked);
    connect(this, &ImageInformation::SendToothLocationAdult, m_adult, &AdultTooth::ReceiveToothLocation);
    connect(this, &ImageInformation::SendToothCode, m_child, &ChildTooth::ReceiveToothCode);
    connect(m_child, &ChildTooth::SendPressed, this, &ImageInformation::ReceivePressed);
    connect(m_child, &ChildTooth::SendPatientTypeClicked, this, &ImageInformation::ReceivePatientTypeClicked);
    connect(this, &ImageInformation::SendToothLocationChild, m_child, &ChildTooth::ReceiveToothLocation);
    m_adult->show();
    m_child->hide();
    m_patientType.clear();
    m_toothLocation.clear();
    m_bEcho = true;

    SettingStore store;
    m_language = store.GetLanguageSetting();
    // Counted in QString characters. It has to be set before InitImageInformation, because filling
    // the two text fields already runs limitText.
    m_textLimit = m_language == QLatin1String("CH") ? 200 : 500;
    m_edition = store.GetOEMSetting();

    m_itemGeneral = new QTreeWidgetItem(treeWidget, QStringList(tr("General description")));
    m_itemPatient = new QTreeWidgetItem(treeWidget, QStringList(tr("Patient")));
    m_itemShot = new QTreeWidgetItem(treeWidget, QStringList(tr("Shot")));
    m_itemAttributes = new QTreeWidgetItem(treeWidget, QStringList(tr("Attributes")));
    // The loader is shared, so pictures requested elsewhere are announced here too; pictureArrived
    // picks out its own by the address.
    connect(OriginalPictureLoader::instance(), &OriginalPictureLoader::finished, this, &ImageInformation::pictureArrived);

    InitImageInformation();

    // Only hidden, not removed: the boxes keep the values they were loaded with, and commit still
    // sends them.
    if (m_edition == QLatin1String("3")) {
        for (QWidget *w : m_xrayBlock)
            w->hide();
    }
}

ImageInformation::~ImageInformation()
{
    delete m_frameless;
}

// Builds the form by hand with fixed positions in a window of fixed size. The object names are
// part of the wiring: the style sheet selects the dialog by its name, and connectSlotsByName finds
// the senders by theirs.
void ImageInformation::setupForm()
{
    setObjectName(QStringLiteral("ImageInformation"));
    setFixedSize(900, 720);
    setWindowFlags(windowFlags() | Qt::Dialog | Qt::FramelessWindowHint);
    setStyleSheet(QStringLiteral(
        "QDialog#ImageInformation{background-color:rgb(46,50,58);}"
        "QLabel{color:rgb(164,177,196);}"
        "QDoubleSpinBox{border:1px solid rgb(60,66,77);border-radius:8px;color:rgb(164,177,196);}"));
    m_frameless = FramelessHelper::attachDialog(this, 40, nullptr);

    label_title = makeLabel(this, "label_title", QRect(10, 5, 521, 31), tr("Image Information"));
    label_title->setStyleSheet(QStringLiteral("font-size:20px;"));
    toolButton = new QToolButton(this);
    toolButton->setObjectName(QStringLiteral("toolButton"));
    toolButton->setGeometry(870, 5, 20, 20);
    toolButton->setIcon(QIcon(QStringLiteral(":/patient/images/patient/clear.png")));
    makeLabel(this, "label_17", QRect(9, 39, 871, 21), tr("Move the image to other patients"));
    makeLabel(this, "label_3", QRect(10, 73, 111, 31), tr("Patient:"));
    lineEdit_patient = new QLineEdit(this);
    lineEdit_patient->setObjectName(QStringLiteral("lineEdit_patient"));
    lineEdit_patient->setGeometry(129, 73, 581, 31);
    lineEdit_patient->setEnabled(false);
    toolButton_choosePatient = new QToolButton(this);
    toolButton_choosePatient->setObjectName(QStringLiteral("toolButton_choosePatient"));
    toolButton_choosePatient->setGeometry(720, 73, 171, 31);
    toolButton_choosePatient->setText(tr("Choose Patient"));
    makeLabel(this, "label_2", QRect(10, 109, 281, 24), tr("Tooth Shape "));
    label_type = makeLabel(this, "label_type", QRect(300, 109, 71, 24), QStringLiteral("(FDI)"));
    horizontalLayoutWidget = new QWidget(this);
    horizontalLayoutWidget->setObjectName(QStringLiteral("horizontalLayoutWidget"));
    horizontalLayoutWidget->setGeometry(8, 149, 531, 201);

    const Qt::Alignment right = Qt::AlignRight | Qt::AlignVCenter;
    // Collects heading, boxes, captions and units at indices 0 to 12, so that the constructor can
    // hide the whole block in one loop. The units must stay at 9 to 12 for the loop that raises
    // them.
    m_xrayBlock[0] = makeLabel(this, "label_4", QRect(625, 109, 261, 31), tr("X-ray Parameters"));
    m_xrayBlock[1] = doubleSpinBox_Voltage = makeSpin(this, "doubleSpinBox_Voltage", 153);
    m_xrayBlock[2] = doubleSpinBox_Electric = makeSpin(this, "doubleSpinBox_Electric", 187);
    m_xrayBlock[3] = doubleSpinBox_exposureTime = makeSpin(this, "doubleSpinBox_exposureTime", 222);
    m_xrayBlock[4] = doubleSpinBox_dose = makeSpin(this, "doubleSpinBox_dose", 255);
    m_xrayBlock[5] = makeLabel(this, "label", QRect(600, 149, 111, 30), tr("Voltage："), right);
    m_xrayBlock[6] = makeLabel(this, "label_5", QRect(590, 183, 121, 30), tr("Electric："), right);
    m_xrayBlock[7] = makeLabel(this, "label_6", QRect(550, 217, 161, 30), tr("Exposure Time："), right);
    m_xrayBlock[8] = makeLabel(this, "label_7", QRect(550, 251, 161, 30), tr("Dose Area："), right);
    m_xrayBlock[9] = makeLabel(this, "label_13", QRect(828, 154, 20, 20), QStringLiteral("kV"));
    m_xrayBlock[10] = makeLabel(this, "label_14", QRect(829, 189, 20, 20), QStringLiteral("mA"));
    m_xrayBlock[11] = makeLabel(this, "label_15", QRect(830, 224, 20, 20), QStringLiteral("s"));
    // The unit labels lie within the spin boxes, which reach from x 715 to 875 while "kV" starts
    // at 828. They have to be stacked above the boxes to be seen.
    m_xrayBlock[12] = makeLabel(this, "label_16", QRect(780, 259, 71, 20), QStringLiteral("mGy*cm2"));
    for (int i = 9; i <= 12; ++i)
        m_xrayBlock[i]->raise();

    makeLabel(this, "label_8", QRect(620, 288, 261, 21), tr("Image Analysis"));
    auto ratingButton = [this](const char *name, int x) {
        auto *button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        button->setGeometry(x, 320, 30, 30);
        return button;
    };
    toolButton_good = ratingButton("toolButton_good", 622);
    toolButton_Acceptable = ratingButton("toolButton_Acceptable", 670);
    toolButton_UnAcceptable = ratingButton("toolButton_UnAcceptable", 720);

    makeLabel(this, "label_9", QRect(10, 358, 361, 21), tr("Findings"));
    makeLabel(this, "label_10", QRect(7, 391, 425, 21), tr("Instructions："));
    textEdit_Instructions = new QTextEdit(this);
    textEdit_Instructions->setObjectName(QStringLiteral("textEdit_Instructions"));
    textEdit_Instructions->setGeometry(6, 414, 425, 130);
    makeLabel(this, "label_11", QRect(470, 391, 425, 21), tr("Comment："));
    textEdit_annotation = new QTextEdit(this);
    textEdit_annotation->setObjectName(QStringLiteral("textEdit_annotation"));
    textEdit_annotation->setGeometry(470, 414, 425, 130);
    makeLabel(this, "label_12", QRect(9, 551, 871, 21), tr("Image Details"));
    treeWidget = new QTreeWidget(this);
    treeWidget->setObjectName(QStringLiteral("treeWidget"));
    treeWidget->setGeometry(8, 588, 420, 86);
    treeWidget->setColumnCount(1);
    treeWidget->setHeaderHidden(true);
    textEdit_details = new QTextEdit(this);
    textEdit_details->setObjectName(QStringLiteral("textEdit_details"));
    textEdit_details->setGeometry(470, 588, 420, 86);
    textEdit_details->setReadOnly(true);
    toolButton_save = new QToolButton(this);
    toolButton_save->setObjectName(QStringLiteral("toolButton_save"));
    toolButton_save->setGeometry(600, 680, 121, 31);
    toolButton_save->setText(tr("Save"));
    toolButton_giveup = new QToolButton(this);
    toolButton_giveup->setObjectName(QStringLiteral("toolButton_giveup"));
    toolButton_giveup->setGeometry(740, 680, 121, 31);
    toolButton_giveup->setText(tr("Reset"));

    for (int i = 0; i < 3; ++i)
        setRatingLook(static_cast<Rating>(i), false);
    // Must come last, as it only connects children that already exist. It joins an object name and
    // a signal to a slot called on_name_signal, so renaming a widget or a slot cuts the connection
    // without a compile error.
    QMetaObject::connectSlotsByName(this);
}

// The window has no system frame, so a border is drawn along its edge after the normal painting.
void ImageInformation::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(Qt::darkGray, 2));
    painter.drawRect(rect());
}

// Surname S and name N give "SN" for the language "CH" and "N S" for every other one.
QString ImageInformation::displayName(const Patient &patient, const QString &language)
{
    if (language == QLatin1String("CH"))
        return patient.surname + patient.name;
    return patient.name + " " + patient.surname;
}

// A location is a list of tooth ids joined by underscores, in the order they were pressed.
// Toggling "u1" in "u1_u2" leaves "u2", and toggling "d3" gives "u1_u2_d3". Whole ids are
// compared, so "u1" does not touch "u11". Removing the last tooth leaves an empty text.
QString ImageInformation::toggleTooth(const QString &location, const QString &toothId)
{
    QStringList kept;
    bool found = false;
    if (!location.isEmpty()) {
        for (const QString &part : location.split(QLatin1Char('_'))) {
            if (part == toothId)
                found = true;
            else
                kept << part;
        }
    }
    if (found)
        return kept.join(QLatin1Char('_'));
    return location.isEmpty() ? toothId : location + "_" + toothId;
}

void ImageInformation::failOpen(const QString &text)
{
    ShellMessage::show(this, QMessageBox::Critical, tr("Warning"), text);
    close();
    // Opened before exec(): end the coming modal run at once.
    QTimer::singleShot(0, this, &QDialog::reject);
}

// Used for opening and for Reset: everything shown is read again from the cached patient. If
// patient or image is missing, failOpen tells the user and ends the dialog, and the rest of the
// form stays as it was.
bool ImageInformation::InitImageInformation()
{
    MyLogger::log_qInfo("ImageInformation", "InitImageInformation << start", "");
    // The order of the tests matters: the cache pointer is checked before it is used, and
    // m_patient is filled by this very condition.
    if (m_patientGuid.isEmpty() || !m_patients || !m_patients->GetPatient(m_patientGuid, &m_patient) ||
        m_imageId.isEmpty()) {
        failOpen(tr("Patient does not exist,Or the server connection fails"));
        return false;
    }
    lineEdit_patient->setText(displayName(m_patient, m_language));
    // Reset thereby also drops a chosen target patient, and the name field shows the present owner
    // again.
    m_bMovePending = false;
    if (!m_patient.GetImage(m_imageId, &m_image)) {
        failOpen(tr("Image does not exist,Or the server connection fails"));
        return false;
    }
    showToothCode();

    // Clear the chart of the other type without taking its reports.
    m_bEcho = false;
    if (m_image.patientType == QLatin1String("Adult"))
        emit SendToothLocationChild(QString());
    else
        emit SendToothLocationAdult(QString());
    m_bEcho = true;
    if (m_image.patientType == QLatin1String("Adult")) {
        m_adult->show();
        m_child->hide();
        emit SendToothLocationAdult(m_image.toothLocation);
    } else {
        m_child->show();
        m_adult->hide();
        emit SendToothLocationChild(m_image.toothLocation);
    }
    // Assigned after the signals. Should a chart report teeth while it marks them, ReceivePressed
    // would alter both fields, and the stored values have to win.
    m_patientType = m_image.patientType;
    m_toothLocation = m_image.toothLocation;

    doubleSpinBox_Voltage->setValue(m_image.voltage.toDouble());
    doubleSpinBox_Electric->setValue(m_image.current.toDouble());
    doubleSpinBox_exposureTime->setValue(m_image.exposureTime.toDouble());
    doubleSpinBox_dose->setValue(m_image.dose.toDouble());

    for (int i = 0; i < 3; ++i) {
        m_ratings[i] = false;
        setRatingLook(static_cast<Rating>(i), false);
    }
    // A text that equals none of the three, such as "No Analysis", leaves all buttons unselected.
    for (int i = 0; i < 3; ++i) {
        if (m_image.imageAnalysis == QLatin1String(kRatingTexts[i])) {
            m_ratings[i] = true;
            setRatingLook(static_cast<Rating>(i), true);
        }
    }
    textEdit_Instructions->setPlainText(m_image.instructions);
    textEdit_annotation->setPlainText(m_image.annotation);
    on_treeWidget_itemPressed(m_itemGeneral, 0);

    // Filling the widgets above sends their change signals, which end in markChanged. The flag and
    // buttons are therefore reset only here, or a dialog just opened would count as changed.
    toolButton_save->setEnabled(false);
    toolButton_giveup->setEnabled(false);
    m_bChanged = false;
    MyLogger::log_qInfo("ImageInformation", "InitImageInformation << end", "");
    return true;
}

// The numbering is the third entry of the base settings. A shorter list or another value falls
// back to Palmer, so the charts get one of the three known codes.
void ImageInformation::showToothCode()
{
    const QStringList base = SettingStore().GetBaseSetting();
    const QString code = base.size() > 2 ? base.at(2) : QString();
    if (code == QLatin1String("FDI") || code == QLatin1String("UNS") || code == QLatin1String("Palmer")) {
        label_type->setText("(" + code + ")");
        emit SendToothCode(code);
    } else {
        label_type->setText(QStringLiteral("Palmer"));
        emit SendToothCode(QStringLiteral("Palmer"));
    }
}

void ImageInformation::markChanged()
{
    m_bChanged = true;
    updateButtons();
}

// Keeps m_toothLocation in step with the charts. With "Adult" and "u1_u2" stored, a press on "u3"
// in the child chart empties the adult chart and leaves "Child" and "u3". While m_bEcho is off the
// teeth stay untouched, but the dialog is still marked as changed.
void ImageInformation::ReceivePressed(QString patientType, QString toothId)
{
    if (m_bEcho) {
        if (m_patientType.isEmpty()) {
            m_patientType = patientType;
            m_toothLocation = toothId;
        } else if (patientType != m_patientType) {
            // An image holds teeth of one type only, so the other chart is emptied. Muting keeps
            // reports caused by the clearing from being toggled into the new location.
            m_bEcho = false;
            if (m_patientType == QLatin1String("Adult"))
                emit SendToothLocationAdult(QString());
            else
                emit SendToothLocationChild(QString());
            m_bEcho = true;
            m_patientType = patientType;
            m_toothLocation.clear();
            m_toothLocation = toggleTooth(m_toothLocation, toothId);
        } else {
            m_toothLocation = toggleTooth(m_toothLocation, toothId);
        }
    }
    markChanged();
}

// Switches only which chart is visible. The stored type and teeth change with the first press on
// the newly shown chart, so just looking at it loses nothing.
void ImageInformation::ReceivePatientTypeClicked(QString type)
{
    if (type == QLatin1String("adult")) {
        m_adult->show();
        m_child->hide();
    } else if (type == QLatin1String("child")) {
        m_child->show();
        m_adult->hide();
    }
}

// Picks the picture by name: Excellent uses "good" when off and "good_click" when on.
void ImageInformation::setRatingLook(Rating rating, bool selected)
{
    QToolButton *buttons[3] = {toolButton_good, toolButton_Acceptable, toolButton_UnAcceptable};
    const QString name = QString::fromLatin1(kRatingIcons[rating]) + (selected ? "_click" : "");
    buttons[rating]->setStyleSheet(QStringLiteral("border-image:url(://patient_icon/images/icon/%1.png);").arg(name));
}

// At most one rating is on. The others are switched off first, and a second press on the selected
// one turns it off too, which is then saved as "No Analysis".
void ImageInformation::pressRating(Rating rating)
{
    for (int i = 0; i < 3; ++i) {
        if (i == rating)
            continue;
        m_ratings[i] = false;
        setRatingLook(static_cast<Rating>(i), false);
    }
    m_ratings[rating] = !m_ratings[rating];
    setRatingLook(rating, m_ratings[rating]);
    markChanged();
}

QString ImageInformation::analysisText() const
{
    for (int i = 0; i < 3; ++i) {
        if (m_ratings[i])
            return QString::fromLatin1(kRatingTexts[i]);
    }
    return QStringLiteral("No Analysis");
}

void ImageInformation::on_toolButton_good_clicked() { pressRating(Excellent); }
void ImageInformation::on_toolButton_Acceptable_clicked() { pressRating(Acceptable); }
void ImageInformation::on_toolButton_UnAcceptable_clicked() { pressRating(UnAcceptable); }

// Cuts from the end of the text, wherever the typing took place: 203 characters with a limit of
// 200 lose the last three. Removing them sends textChanged again and so re-enters this method
// once, now with no excess.
void ImageInformation::limitText(QTextEdit *edit)
{
    const int excess = edit->toPlainText().size() - m_textLimit;
    if (excess > 0) {
        QTextCursor cursor = edit->textCursor();
        cursor.movePosition(QTextCursor::End);
        cursor.movePosition(QTextCursor::PreviousCharacter, QTextCursor::KeepAnchor, excess);
        cursor.removeSelectedText();
    }
    markChanged();
}

void ImageInformation::on_textEdit_Instructions_textChanged() { limitText(textEdit_Instructions); }
void ImageInformation::on_textEdit_annotation_textChanged() { limitText(textEdit_annotation); }
void ImageInformation::on_doubleSpinBox_Voltage_valueChanged(double) { markChanged(); }
// These three slots take the signal that carries the text, the one for Voltage takes the number.
// The argument is ignored in all four, as commit reads the boxes itself.
void ImageInformation::on_doubleSpinBox_Electric_valueChanged(QString) { markChanged(); }
void ImageInformation::on_doubleSpinBox_exposureTime_valueChanged(QString) { markChanged(); }
void ImageInformation::on_doubleSpinBox_dose_valueChanged(QString) { markChanged(); }

// Gives the color and size lines for the general details. Once m_pictureKnown is set, the finished
// text is returned without another look. Before that the picture is sought in m_image, then in the
// cache, and last requested from the loader.
QString ImageInformation::pictureDescription()
{
    if (m_pictureKnown)
        return m_pictureLines;
    // The picture as the cache holds it now; never downloaded here, on the GUI thread.
    cv::Mat original = m_image.GetOriginalMat();
    QString url = m_image.originalImageUrl;
    Patient cached;
    Image image;
    // The cache may have changed since the dialog loaded its copy, so its address replaces the one
    // from m_image. Its picture is taken only if m_image has none.
    if (m_patients && m_patients->GetPatient(m_patientGuid, &cached) && cached.GetImage(m_imageId, &image)) {
        url = image.originalImageUrl;
        if (original.empty())
            original = image.GetOriginalMat();
    }
    if (!original.empty()) {
        m_pictureKnown = true;
        const int channels = original.channels();
        // elemSize1 is the number of bytes per channel. A gray 16-bit picture reads "gray
        // scale,16bit(1 x 16bit)", one with three 8-bit channels "color,24bit(3 x 8bit)".
        const int bits = static_cast<int>(original.elemSize1() * 8);
        const QString kind = channels == 1 ? tr("gray scale") : tr("color");
        m_pictureLines = tr("Color type: ") +
                         QStringLiteral("%1,%2bit(%3 x %4bit)").arg(kind).arg(channels * bits).arg(channels).arg(bits) +
                         "\n" + tr("Image size: ") + QStringLiteral("%1x%2").arg(original.cols).arg(original.rows);
    } else if (!m_pictureFailed && m_service && OriginalPictureLoader::instance()->request(*m_service, url)) {
        // Filled in when the download ends (pictureArrived).
        m_pictureUrl = url;
        // m_pictureKnown stays false here, so that pictureArrived accepts the answer and the text
        // is built anew.
        m_pictureLines = tr("Color type: ") + tr("loading") + "\n" + tr("Image size: ") + tr("loading");
    } else {
        // Reached after a failed download, without a service or when the loader does not take the
        // request. The result is final for this dialog, so showing the details again does not ask
        // again.
        m_pictureKnown = true;
        m_pictureLines = tr("Color type: ") + tr("unknown") + "\n" + tr("Image size: ") + tr("unknown");
    }
    return m_pictureLines;
}

void ImageInformation::pictureArrived(QString url, QImage picture)
{
    // Drops announcements for other addresses and any that come after the text is settled.
    if (m_pictureKnown || url != m_pictureUrl)
        return;
    const cv::Mat original = serviceendpoints::imageToMat(picture);
    // Must be set before pictureDescription runs below: after a failure it leads to "unknown"
    // rather than to a new request.
    m_pictureFailed = original.empty();
    if (!original.empty())
        m_image.SetOriginalMat(original);
    // Kept in the cache for the next user of the image, unless someone stored it meanwhile.
    Patient cached;
    Image image;
    if (!original.empty() && m_patients && m_patients->GetPatient(m_patientGuid, &cached) &&
        cached.GetImage(m_imageId, &image) && image.GetOriginalMat().empty() && image.originalImageUrl == url) {
        // The picture goes into an image just read from the cache, not into m_image, so that newer
        // fields in the cache are not overwritten by this dialog's older copy.
        image.SetOriginalMat(original);
        m_patients->UpdatePatientImage(m_patientGuid, image);
    }
    // Refreshes the details pane if the general item is on show. Otherwise only the text is
    // prepared, and the item the user is reading stays.
    if (m_detailsItem == m_itemGeneral)
        on_treeWidget_itemPressed(m_itemGeneral, 0);
    else
        pictureDescription();
}

// The name shown depends on the edition as well as on the stored source. A source not listed here
// is shown as it is stored.
QString ImageInformation::sourceName(const QString &source) const
{
    if (source == QLatin1String("Kovo"))
        return m_edition == QLatin1String("2") ? QStringLiteral("Moxen Scanner") : tr("Kovo");
    if (source == QLatin1String("Sensor")) {
        if (m_edition == QLatin1String("2"))
            return QStringLiteral("Moxen Sensor");
        return m_edition == QLatin1String("3") ? QStringLiteral("tevo DS") : tr("Sensor");
    }
    if (source == QLatin1String("Ostra")) {
        if (m_edition == QLatin1String("2"))
            return QStringLiteral("Moxen Scanner");
        return m_edition == QLatin1String("3") ? QStringLiteral("tevo PS") : tr("Sensor");
    }
    if (source == QLatin1String("TWAIN"))
        return tr("TWAIN");
    if (source == QLatin1String("File Import"))
        return tr("File Import");
    return source;
}

QString ImageInformation::detailsText(QTreeWidgetItem *item)
{
    if (item == m_itemGeneral)
        return pictureDescription() + "\n" + tr("Image type: ") + tr("Intraoral");
    if (item == m_itemPatient) {
        // The birthday is left blank when no age is stored, and any sex other than "0", an empty
        // one included, is shown as F.
        return tr("Name: ") + displayName(m_patient, m_language) + "\n" + tr("Card number: ") + m_patient.idCard +
               "\n" + tr("Birthday: ") + (m_patient.age.isEmpty() ? QString() : m_patient.birthday) + "\n" +
               tr("Sex: ") + (m_patient.sex == QLatin1String("0") ? tr("M") : tr("F"));
    }
    if (item == m_itemShot)
        return tr("Shooting time: ") + m_image.imageTime + "\n" + tr("Image source: ") + sourceName(m_image.source);
    if (item == m_itemAttributes) {
        // Takes the file name without its last extension: "a/pic.01.png" gives "pic.01". Without a
        // slash lastIndexOf returns -1, so mid starts at 0 and keeps the whole text.
        QString file = m_image.originalImageUrl.mid(m_image.originalImageUrl.lastIndexOf('/') + 1);
        const int dot = file.lastIndexOf('.');
        if (dot >= 0)
            file = file.left(dot);
        return m_image.id + " - " + file + "\n" + m_patient.guid;
    }
    return QString();
}

// The item is remembered so that pictureArrived can tell whether the open details need refreshing.
void ImageInformation::on_treeWidget_itemPressed(QTreeWidgetItem *item, int)
{
    m_detailsItem = item;
    textEdit_details->setPlainText(detailsText(item));
}

// One save, shared by the function that sends it and the one that handles the answer. The code
// starts at 0, so a save that was never sent counts as refused.
struct ImageInformation::Commit {
    bool update = false;  // the image's fields are sent
    Image image;          // as sent
    bool move = false;
    QString target;       // the patient the image moves to
    int code = 0;         // the answer: 1000 when everything sent was taken
};

bool ImageInformation::isSaving() const { return m_saveAsk && m_saveAsk->loading(); }

// Everything that could close the dialog, alter the target or send again is locked during a save.
// Reset looks at m_bChanged alone, which suffices because choosing a patient sets that flag too.
void ImageInformation::updateButtons()
{
    const bool saving = isSaving();
    toolButton->setEnabled(!saving);
    toolButton_save->setEnabled(!saving && (m_bChanged || m_bMovePending));
    toolButton_giveup->setEnabled(!saving && m_bChanged);
    toolButton_choosePatient->setEnabled(!saving);
}

// Gathers what is pending and sends it without waiting. accepting chooses how the dialog closes
// after success: accept() for the Save button, QDialog::reject() when the user was asked while
// closing.
void ImageInformation::commit(bool accepting)
{
    if (isSaving())
        return;
    auto sent = std::make_shared<Commit>();
    Patient patient;
    // The edits are laid over the image as the cache holds it now, so fields this dialog does not
    // edit keep their latest values.
    const bool known = m_patients && m_patients->GetPatient(m_patientGuid, &patient) && patient.GetImage(m_imageId, &sent->image);
    if (known && m_bChanged) {
        // Six significant digits are just enough for the largest value of the boxes, 9999.99, and
        // trailing zeros are dropped: 70.00 becomes "70".
        auto number = [](double v) { return QString::number(v, 'g', 6); };
        Image &image = sent->image;
        image.patientType = m_patientType;
        image.toothLocation = m_toothLocation;
        image.voltage = number(doubleSpinBox_Voltage->value());
        image.current = number(doubleSpinBox_Electric->value());
        image.exposureTime = number(doubleSpinBox_exposureTime->value());
        image.dose = number(doubleSpinBox_dose->value());
        image.imageAnalysis = analysisText();
        image.instructions = textEdit_Instructions->toPlainText();
        image.annotation = textEdit_annotation->toPlainText();
        sent->update = true;
    }
    sent->move = m_bMovePending;
    sent->target = m_targetPatient.guid;
    // With edits but no cached image, or without a service, nothing can be sent. The code is still
    // 0, so committed shows the failure and the dialog stays open with its changes.
    if ((m_bChanged && !known) || !m_service) {
        committed(*sent, accepting);
        return;
    }
    MyLogger::log_qInfo("ImageInformation", "save sent", m_imageId);
    // Copied so that the sending function works on its own values and never reads members of the
    // dialog.
    const QString source = m_patientGuid, imageId = m_imageId;
    m_saveAsk->run(
        *m_service,
        [sent, source, imageId](Service &worker, const PatientPageFetch::Superseded &) {
            // Preset to success so that a move without changed fields goes ahead. The fields are
            // sent first, while the image still belongs to the old patient, and a refused update
            // keeps the move from being tried.
            sent->code = 1000;
            if (sent->update)
                sent->code = worker.updateImage(&sent->image);
            if (sent->code == 1000 && sent->move)
                sent->code = worker.changeImagePatient(source, sent->target, imageId);
        },
        [this, sent, accepting] { committed(*sent, accepting); });
    // Comes after run, so that isSaving() already reports the save and the buttons are locked.
    updateButtons();
}

// Takes over the outcome. The code is that of the last request made, so the cache is changed only
// if everything was taken. On a refusal both flags keep their state, the dialog stays open and
// Save sends all of it again.
void ImageInformation::committed(const Commit &sent, bool accepting)
{
    updateButtons();
    if (sent.code == 1000 && sent.update) {
        Image image = sent.image;
        m_patient.UpdateImage(&image);
        m_image = image;
        m_bChanged = false;
        // The cached record may have gained pictures since the save was sent: write into it.
        Patient patient;
        if (m_patients->GetPatient(m_patientGuid, &patient)) {
            patient.UpdateImage(&image);
            m_patients->UpdatePatient(patient);
        }
        // Sent after the cache was written, so a receiver that reads the cache finds the new
        // fields.
        emit SendUpdataPat();
        emit SendUpdateToothLocation(m_imageId, image.patientType, image.toothLocation);
    }
    if (sent.code != 1000) {
        MyLogger::log_qInfo("ImageInformation", "save refused, code", sent.code);
        ShellMessage::warning(this, tr("Warning"), tr("Modify failed, maybe server connection failed"));
        return;
    }
    // The source patient is read again because the update above may have just changed the cached
    // record. Only the old owner's record is altered here; the list signal follows once the image
    // is gone from it.
    if (sent.move) {
        m_bMovePending = false;
        Patient source;
        if (m_patients->GetPatient(m_patientGuid, &source) && source.RemoveImage(m_imageId))
            m_patients->UpdatePatient(source);
        emit SendUpdateImageList();
    }
    // The qualified call goes past this class's own reject(), which would turn down closing during
    // a save or ask about changes.
    if (accepting)
        accept();
    else
        QDialog::reject();
}

void ImageInformation::on_toolButton_save_clicked()
{
    if (isSaving())
        return;
    if (m_bChanged || m_bMovePending)
        commit(true);
    else
        accept();
}

void ImageInformation::reject()
{
    // A save on its way keeps the dialog until its outcome is told; changes are asked about, as
    // by the close button.
    if (isSaving())
        return;
    if (m_bChanged || m_bMovePending) {
        // The button's handler ends in QDialog::reject(), not in this method, so the two do not
        // call each other in a circle.
        on_toolButton_clicked();
        return;
    }
    QDialog::reject();
}

void ImageInformation::closeEvent(QCloseEvent *event)
{
    if (isSaving()) {
        event->ignore();
        return;
    }
    // For a visible dialog Qt's handler calls reject(), so closing the window leads to the same
    // question as Escape.
    QDialog::closeEvent(event);
}

void ImageInformation::on_toolButton_giveup_clicked()
{
    InitImageInformation();
    // Repeated here because InitImageInformation returns before its own reset when patient or
    // image is missing.
    toolButton_save->setEnabled(false);
    toolButton_giveup->setEnabled(false);
    m_bChanged = false;
}

void ImageInformation::on_toolButton_clicked()
{
    if (isSaving())
        return;
    if (m_bChanged || m_bMovePending) {
        // Escape keeps the dialog and its changes.
        const auto answer = ShellMessage::show(this, QMessageBox::Information, tr("Tips"),
                                               tr("Do you want to save the changes?"), QMessageBox::Yes | QMessageBox::No,
                                               QMessageBox::Yes, QMessageBox::Cancel);
        if (answer == QMessageBox::Cancel)
            return;
        // Yes closes the dialog only after the save was taken. No falls through to the end and
        // discards the changes, including a chosen target patient.
        if (answer == QMessageBox::Yes) {
            commit(false);
            return;
        }
    }
    QDialog::reject();
}

// Lets the user pick the patient the image is to move to. The finder comes from the hook, so
// without one the click is only logged.
void ImageInformation::on_toolButton_choosePatient_clicked()
{
    std::vector<QString> guids;
    if (m_patients)
        m_patients->GetGuidList(&guids);
    if (!finderHook()) {
        MyLogger::log_qWarning("ImageInformation", "no patient finder", "");
        return;
    }
    // The finder receives a pointer to the local guid list, so it has to be run and deleted before
    // this method returns.
    QDialog *finder = finderHook()(m_service, m_patients, &guids, m_patientGuid, this);
    if (!finder)
        return;
    // The hook returns a plain QDialog, which has no such signal at compile time. The connection
    // is therefore made by name and checked only at run time: signal and slot must keep exactly
    // this signature.
    connect(finder, SIGNAL(SendChangePatient(Patient)), this, SLOT(ReceiveChangePatient(Patient)));
    finder->exec();
    delete finder;
}

// Only notes the choice; the image moves when the changes are saved. A later choice replaces an
// earlier one, and a patient without a guid is ignored.
void ImageInformation::ReceiveChangePatient(Patient patient)
{
    MyLogger::log_qInfo("ImageInformation", "ReceiveChangePatient << start", patient.guid);
    if (!patient.guid.isEmpty()) {
        m_targetPatient = patient;
        lineEdit_patient->setText(displayName(patient, m_language));
        m_bMovePending = true;
        // Also sets m_bChanged, which enables Reset and makes commit send the fields before the
        // move.
        markChanged();
    }
    MyLogger::log_qInfo("ImageInformation", "ReceiveChangePatient << end", patient.guid);
}

void ImageInformation::on_toolButton_choosePatient_triggered(QAction *) {}
