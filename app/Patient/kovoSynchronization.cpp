/*
 * Gives each picture of a batch its patient and time, then sends the whole batch on in one signal.
 * The constructor builds one row per picture and only then asks for the patients on a worker; the
 * answer comes back to candidatesArrived, which fills patientIds and cache and passes both to the
 * rows. A row's patient index is a position in patientIds, so whatever changes that list must call
 * setPatient on the rows afterwards. While an ask is under way, importing and adding a patient are
 * blocked. Closing goes through reject, which asks first unless closing is set.
 */
#include "Patient/kovoSynchronization.h"

#include <QLabel>
#include <QMessageBox>
#include <QMovie>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

#include "HVKWidget/ImageExport.h"
#include "HVKWidget/Synchronize.h"
#include "Landing/ShellMessage.h"
#include "Mask/AcqImageState.h"
#include "Patient/PatientPageFetch.h"
#include "Records/Patients.h"
#include "SQLService/Service.h"
#include "Setting/SettingStore.h"
#include "Tools/FramelessHelper.h"
#include "Tools/MyLogger.h"
#include "ui_kovoSynchronization.h"

namespace {
const char *const kSource = "kovoSynchronization.cpp";
// Only one page of this size is asked for, so an open patient further down the list needs the
// separate query by id.
constexpr int kCandidates = 50;
}

kovoSynchronization::kovoSynchronization(QString title, Service *service, std::vector<cv::Mat> images,
                                         std::vector<float> factors, std::vector<QString> times,
                                         std::vector<QString> sources, std::vector<ImagePatientData> owners,
                                         QString currentPatientId, QWidget *parent)
    : QDialog(parent), ui(new Ui::kovoSynchronization), service(service), images(std::move(images)),
      factors(std::move(factors)), times(std::move(times)), sources(std::move(sources)), owners(std::move(owners)),
      currentPatientId(std::move(currentPatientId))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    ui->label->setText(title);
    setWindowTitle(title);
    helper = FramelessHelper::attachDialog(this, ui->widget_title->height(), this);
    // Kept apart from service->patients, the program's own records; the destructor frees it.
    cache = new Patients;
    // Shown over the pictures while their patients are asked; clicks pass to them.
    loadingLabel = new QLabel(ui->widget_report);
    loadingLabel->setObjectName(QStringLiteral("loadingLabel"));
    loadingLabel->setAlignment(Qt::AlignCenter);
    loadingLabel->setMovie(new QMovie(QStringLiteral(":/patient/images/patient/13.gif"), QByteArray(), loadingLabel));
    loadingLabel->setAttribute(Qt::WA_TransparentForMouseEvents);
    loadingLabel->hide();
    fetch = new PatientPageFetch(this);
    connect(fetch, &PatientPageFetch::loadingChanged, this, &kovoSynchronization::showLoading);
    // Rows first: without a service InitPatientsId calls candidatesArrived at once, and that walks
    // the rows to give them their patients.
    initSynchronizations();
    InitPatientsId();
}

void kovoSynchronization::showEvent(QShowEvent *event)
{
    // A dialog shown again after a close has to ask again before it goes.
    closing = false;
    QDialog::showEvent(event);
    tellOpenGone();
}

void kovoSynchronization::tellOpenGone()
{
    // Called both on showing and when the answer arrives, as either can come last; the call that
    // finds the dialog visible and the patient gone tells it, once.
    if (!openGone || goneTold || !isVisible())
        return;
    goneTold = true;
    // Told over the dialog once it is up, so that the empty patient choices are explained.
    QTimer::singleShot(0, this, [this] {
        ShellMessage::information(this, tr("Tips"),
                                  tr("The open patient no longer exists on the data server.") + QLatin1Char('\n') +
                                      tr("Choose a patient for each image."));
    });
}

bool kovoSynchronization::candidatesLoading() const { return fetch->loading(); }

void kovoSynchronization::showLoading(bool on)
{
    // Nothing to choose yet: the images can neither go nor get a new patient meanwhile.
    ui->pushButton_open->setEnabled(!on);
    ui->pushButton_addPatient->setEnabled(!on);
    if (on) {
        // The label is in no layout, so it takes the size of the area anew at each start.
        loadingLabel->setGeometry(ui->widget_report->rect());
        loadingLabel->raise();
        loadingLabel->show();
        loadingLabel->movie()->start();
    } else {
        loadingLabel->movie()->stop();
        loadingLabel->hide();
    }
}

kovoSynchronization::~kovoSynchronization()
{
    // First: an ask under way is not awaited, its answer dropped.
    delete fetch;
    fetch = nullptr;
    delete progressWindow;
    // The rows were given pointers to cache and patientIds, so they go before the cache does.
    qDeleteAll(synchronizations);
    synchronizations.clear();
    delete ui;
    delete cache;
}

QString kovoSynchronization::title() const { return ui->label->text(); }

void kovoSynchronization::InitPatientsId()
{
    MyLogger::log_qInfo(kSource, "InitPatientsId << start", "");
    patientIds.clear();
    // Code 0 of an empty answer takes the same way as a failed query: the message is shown and the
    // rows still get their setPatient call.
    if (!service) {
        candidatesArrived(Candidates());
        return;
    }
    // Shared by the worker's function and the one that takes the answer, so it outlives this call.
    // The open id and the doctor's name are copied too, so that the worker reads no member of the
    // dialog.
    auto answer = std::make_shared<Candidates>();
    const QString open = currentPatientId;
    const QString doctor = service->doctor.name;
    fetch->run(
        *service,
        [answer, open, doctor](Service &worker, const PatientPageFetch::Superseded &superseded) {
            answer->code = worker.fetchPatientPage(&answer->page, doctor, QString(), QStringLiteral("logDate"),
                                                   QStringLiteral("DESC"), QStringLiteral("0"), QString(), QString(),
                                                   QString(), QString(), QString(), 1, kCandidates);
            // The second query is spared when the list failed, no patient is open or a newer ask
            // has replaced this one; openCode then stays 0.
            if (answer->code != 1000 || open.isEmpty() || superseded())
                return;
            for (const Patient &listed : answer->page.patients)
                if (listed.guid == open)
                    return;
            // Not among the most recent patients: asked for by its id.
            answer->open.guid = open;
            answer->openCode = worker.queryPatientById(answer->open);
        },
        [this, answer] { candidatesArrived(*answer); });
}

void kovoSynchronization::candidatesArrived(const Candidates &answer)
{
    listRead = answer.code == 1000;
    if (listRead) {
        std::vector<QString> order;
        Service::mergePatientPage(answer.page, *cache, order);
        for (const QString &id : order)
            patientIds << id;
    } else {
        // A failed list does not end the work: offerOpenPatient can still bring in the open
        // patient from the program's own records.
        ShellMessage::show(this, QMessageBox::Question, tr("Tips"),
                           tr("Failed to query patient, please check the server connection"));
    }
    // Must come before the rows are set, since it may put an id at the front and so move every
    // index by one.
    offerOpenPatient(answer);
    for (Synchronize *row : synchronizations)
        row->setPatient(&patientIds, cache, currentPatientId);
    MyLogger::log_qInfo(kSource, "InitPatientsId << end", int(patientIds.size()));
    tellOpenGone();
}

void kovoSynchronization::offerOpenPatient(const Candidates &answer)
{
    if (currentPatientId.isEmpty() || patientIds.contains(currentPatientId))
        return;
    // The server's "no such patient" means it was deleted meanwhile; the rows then start without
    // a patient.
    Patient open = answer.open;
    // 0 stands for no answer. Being neither 1002 nor 1000, it leads to the program's own record
    // below, and so does any other error code.
    const int code = listRead ? answer.openCode : 0;
    if (code == 1002) {
        openGone = true;
        return;
    }
    // The server out of reach: the record the program holds stands for it.
    if (code != 1000 && !(service && service->patients && service->patients->GetPatient(currentPatientId, open)))
        return;
    // The id joins the list only if NewPatient succeeds, so that a row is not offered an id whose
    // record was not added.
    if (cache->NewPatient(open))
        patientIds.prepend(currentPatientId);
}

void kovoSynchronization::progress(const QString &what)
{
    // Any call removes the present window and only "init" makes a new one. The QPointer turns null
    // with the window, so a repeated call or the destructor deletes nothing twice.
    delete progressWindow;
    if (what != QLatin1String("init"))
        return;
    progressWindow = new AcqImageState(this);
    connect(this, &kovoSynchronization::SendSetText, progressWindow, &AcqImageState::ReceiveSetText);
    connect(this, &kovoSynchronization::SendSetprogressBarValue, progressWindow,
            &AcqImageState::ReceiveSetprogressBarValue);
    progressWindow->show();
    emit SendSetText(tr("initializing image..."));
    emit SendSetprogressBarValue(0);
}

void kovoSynchronization::markRow(QWidget *row, bool chosen)
{
    // Without this attribute a plain QWidget subclass does not paint a background from the style
    // sheet.
    row->setAttribute(Qt::WA_StyledBackground, true);
    row->setProperty("chosen", chosen);
    // A changed property does not by itself make Qt apply the style sheet rules again; taking the
    // style off and on does.
    row->style()->unpolish(row);
    row->style()->polish(row);
}

void kovoSynchronization::initSynchronizations()
{
    MyLogger::log_qInfo(kSource, "initSynchronizations << start", "");
    ui->scrollArea->setObjectName(QStringLiteral("scrollArea"));
    auto *layout = new QVBoxLayout(ui->scrollAreaWidgetContents);
    layout->setSpacing(9);
    progress(QStringLiteral("init"));
    const int n = int(images.size());
    for (int i = 0; i < n; ++i) {
        // Owners, times and sources may be shorter than images. A picture past their end gets
        // empty values, and flag 0 keeps it out of the name check on import.
        const ImagePatientData owner = i < int(owners.size()) ? owners[size_t(i)] : ImagePatientData();
        auto *row = new Synchronize(images[size_t(i)], i < int(times.size()) ? times[size_t(i)] : QString(),
                                    &patientIds, cache, currentPatientId, owner.id, owner.name, owner.birthDate,
                                    owner.flag, i < int(sources.size()) ? sources[size_t(i)] : QString(), this);
        connect(row, &Synchronize::SendClicked, this, &kovoSynchronization::ReceiveClicked);
        // The name identifies the row: ReceiveClicked compares it with the name it is sent.
        row->setObjectName(QStringLiteral("synchronize") + QString::number(i));
        markRow(row, false);
        layout->addWidget(row);
        synchronizations.append(row);
        // The first row starts as the chosen one. By now it is connected, named and listed, which
        // ReceiveClicked needs to find and mark it.
        if (i == 0)
            row->emitClicked();
        // Whole percent, rounded down: three pictures give 33, 66 and 100.
        emit SendSetprogressBarValue((i + 1) * 100 / n);
    }
    layout->addStretch();
    progress(QStringLiteral("endInit"));
    MyLogger::log_qInfo(kSource, "initSynchronizations << end", "");
}

void kovoSynchronization::ReceiveClicked(QString name)
{
    if (name == selected)
        return;
    for (Synchronize *row : synchronizations) {
        if (row->objectName() == selected)
            markRow(row, false);
        else if (row->objectName() == name)
            markRow(row, true);
    }
    // Set after the loop, which needs the old name to unmark the row chosen before. At the first
    // click the old name is empty and matches no row.
    selected = name;
}

void kovoSynchronization::on_pushButton_addPatient_clicked()
{
    // The slot can be entered again from the event loop of the patient dialog; creationIdle keeps
    // a second one from opening.
    if (!creationIdle || candidatesLoading())
        return;
    creationIdle = false;
    QString id;
    // The patient dialog runs its own event loop, in which this dialog may go.
    const QPointer<kovoSynchronization> self(this);
    // The id comes back through the reference, so the receiver has to fill it before emit returns.
    // Left empty, it means there is no new patient to read.
    emit sendCreatPatient(id, 1);
    if (!self)
        return;
    creationIdle = true;
    if (id.isEmpty() || !service)
        return;
    // Read back on the worker; the choices wait for it (as for the candidates).
    auto patient = std::make_shared<Patient>();
    patient->guid = id;
    auto code = std::make_shared<int>(0);
    fetch->run(
        *service, [patient, code](Service &worker, const PatientPageFetch::Superseded &) { *code = worker.queryPatientById(*patient); },
        [this, patient, code] {
            if (*code != 1000) {
                ShellMessage::information(this, tr("Tips"), tr("The new patient could not be read from the data server"));
                return;
            }
            if (!cache->NewPatient(*patient))
                return;
            // At the front, so every older index moves by one and all rows are set again, each
            // with the new patient's id.
            patientIds.prepend(patient->guid);
            for (Synchronize *row : synchronizations)
                row->setPatient(&patientIds, cache, patient->guid);
        });
}

void kovoSynchronization::on_pushButton_open_clicked()
{
    if (candidatesLoading())
        return;
    // The open patient was deleted on the server: never another patient in its place, every image
    // waits for the one the user chooses. (Images without a patient otherwise go on to the patient
    // the acquisition page makes for them.)
    for (Synchronize *row : synchronizations) {
        if (openGone && row->getPatientIndex() < 0) {
            ShellMessage::information(this, tr("Tips"),
                                      tr("The open patient no longer exists on the data server.") + QLatin1Char('\n') +
                                          tr("Choose a patient for each image."));
            return;
        }
    }
    const QString language = SettingStore().GetLanguageSetting();
    std::vector<QString> shown;
    QStringList chosen;
    bool mismatch = false;
    for (int i = 0; i < synchronizations.size(); ++i) {
        Synchronize *row = synchronizations.at(i);
        const int index = row->getPatientIndex();
        // A picture without a patient adds an empty id instead of being left out, so that chosen
        // stays in step with images: three pictures with the second unassigned give id, empty, id.
        const QString id = index >= 0 ? patientIds.value(index) : QString();
        chosen << id;
        // Times go back as date and time even where the row shows the date alone.
        shown.push_back(row->getShootDateTime());
        // Stands after the id and time are stored: one mismatch is enough for the question, but
        // the lists must still cover every picture.
        if (mismatch || i >= int(owners.size()) || owners[size_t(i)].flag != 1)
            continue;
        Patient patient;
        cache->GetPatient(id, patient);
        const QString display = ImageExport::personName(language, patient.name, patient.surname);
        // Only the name is compared, without outer blanks; the picture's own id and birth date
        // play no part.
        mismatch = display.trimmed() != owners[size_t(i)].name.trimmed();
    }
    if (mismatch) {
        const auto answer = ShellMessage::show(
            this, QMessageBox::Question, tr("Tips"),
            tr("The patient data of the image is different from the selected patient data, is it still imported for "
               "the selected patient") +
                "?",
            QMessageBox::Yes | QMessageBox::No, QMessageBox::No);
        if (answer != QMessageBox::Yes)
            return;
    }
    // Taken over only after the question, so that a No leaves the dialog's times as they were.
    times = shown;
    emit SendPatientIdsList(images, factors, times, sources, chosen);
    // Set before close(), which comes back through reject() and would otherwise ask about unsaved
    // images.
    closing = true;
    close();
}

void kovoSynchronization::closeAsked()
{
    if (closing)
        return;
    // With no rows there is nothing to lose and the question is skipped. No is the default button,
    // so a hasty Enter keeps the dialog open.
    if (!synchronizations.isEmpty() &&
        ShellMessage::show(this, QMessageBox::Question, tr("Tips"), tr("There are unsaved images, still closed"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    closing = true;
    close();
}

void kovoSynchronization::reject()
{
    // QDialog leads Escape and a close event here. The first pass asks; on a Yes closeAsked sets
    // closing and calls close(), whose second pass really ends the dialog.
    if (closing)
        QDialog::reject();
    else
        closeAsked();
}

void kovoSynchronization::on_pushButton_close_clicked() { closeAsked(); }

void kovoSynchronization::on_pushButton_cancel_clicked() { closeAsked(); }
