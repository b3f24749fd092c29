/*
 * Lists a patient's saved reports as covers and lets the user open or delete one. The dialog's
 * constructor starts a fetch: a worker gets the list and missing cover pictures, then a second
 * callback stores the pictures and builds one cover per report. Covers pass clicks, opening and
 * deleting on by signal, while the dialog holds selectedId_, reports_ and covers_ and decides what
 * happens. A delete is confirmed first, runs through the same fetcher and ends in a rebuild of the
 * covers from reports_. While loading() is true, opening and deleting are refused.
 */
#include "Report/OpenReport.h"

#include <QKeyEvent>

#include <QAction>
#include <QPointer>
#include <QSet>
#include <memory>
#include <algorithm>
#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <QMouseEvent>
#include <QStyle>
#include <QVBoxLayout>

#include "Landing/ShellMessage.h"
#include "Patient/PatientPageFetch.h"
#include "Records/ErrorText.h"
#include "Report/WidgetTools.h"
#include "SQLService/PictureCheck.h"
#include "SQLService/Service.h"
#include "Tools/FramelessHelper.h"
#include "Tools/MyLogger.h"
#include "ui_OpenReport.h"
#include "ui_OpenReportCover.h"

namespace {
const char kLogTag[] = "OpenReport.cpp";
}  // namespace

// ---- one cover ----------------------------------------------------------------------------------

OpenReportCover::OpenReportCover(Service *service, QWidget *parent)
    : QWidget(parent), ui(new Ui::OpenReportCover), service_(service)
{
    ui->setupUi(this);
    // A QWidget subclass does not paint a style sheet background by itself; this attribute makes
    // it do so.
    setAttribute(Qt::WA_StyledBackground);
    setSelected(false);
}

OpenReportCover::~OpenReportCover() { delete ui; }

// The selection lives in a dynamic property that a style sheet can match. Qt does not re-evaluate
// the sheet when such a property changes, so the widget is unpolished and polished again.
void OpenReportCover::setSelected(bool selected)
{
    setProperty("selected", selected);
    style()->unpolish(this);
    style()->polish(this);
}

bool OpenReportCover::isSelected() const { return property("selected").toBool(); }

void OpenReportCover::ReceiveInitReportCoverToOpen(QString objectName, QString reportId, QString coverPath,
                                                   QString name, QString time, QString comment)
{
    // The dialog's signal reaches every connected cover, so each one takes only the data sent
    // under its own object name. When the third cover is added, the first two also get the call
    // and return here.
    if (objectName != this->objectName())
        return;
    // The dialog brought the cover picture from the server with its list, on its worker.
    QPixmap picture;
    if (!coverPath.isEmpty() && service_)
        picture = QPixmap::fromImage(service_->coverImages.value(coverPath));
    // Three results: a picture is scaled to fit the label, a path without a usable picture gives
    // the text, and a report without a path leaves the label empty.
    if (!picture.isNull()) {
        ui->label_cover->setPixmap(
            picture.scaled(ui->label_cover->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation));
    } else if (!coverPath.isEmpty()) {
        ui->label_cover->setWordWrap(true);
        ui->label_cover->setText(tr("The picture could not be loaded"));
    } else {
        ui->label_cover->setPixmap(picture);
    }
    reportId_ = reportId;
    ui->lineEdit_name->setText(name);
    ui->lineEdit_date->setText(time);
    ui->textEdit_comment->setPlainText(comment);
}

void OpenReportCover::mousePressEvent(QMouseEvent *event)
{
    emit SendClicked(reportId_);
    QWidget::mousePressEvent(event);
}

// The first press of a double click has already sent SendClicked, so the cover is selected by the
// time this opens it.
void OpenReportCover::mouseDoubleClickEvent(QMouseEvent *) { openClicked(); }

void OpenReportCover::openClicked()
{
    if (!reportId_.isEmpty())
        emit SendOpen(reportId_);
    else
        ShellMessage::tell(this, QMessageBox::Critical, tr("Error"), tr("The report has been deleted"));
}

void OpenReportCover::deleteClicked()
{
    if (!reportId_.isEmpty())
        emit SendDelete(reportId_);
}

void OpenReportCover::on_OpenReportCover_customContextMenuRequested(const QPoint &)
{
    // Answered by the main loop; it goes with the cover when a newer list replaces it.
    auto *menu = new QMenu(this);
    menu->setObjectName("reportCoverMenu");
    menu->setAttribute(Qt::WA_DeleteOnClose);
    QAction *open = menu->addAction(tr("Open"));
    open->setStatusTip(tr("Open"));
    connect(open, &QAction::triggered, this, &OpenReportCover::openClicked);
    QAction *remove = menu->addAction(tr("Delete"));
    remove->setStatusTip(tr("Delete"));
    connect(remove, &QAction::triggered, this, &OpenReportCover::deleteClicked);
    menu->popup(QCursor::pos());
}

void OpenReportCover::on_textEdit_comment_textChanged() { cutTextEditToLimit(ui->textEdit_comment, commentLimit_); }

// ---- the dialog ---------------------------------------------------------------------------------

OpenReport::OpenReport(Service *service, Patients *patients, QString patientId, QWidget *parent)
    : QWidget(parent), ui(new Ui::OpenReport), service_(service), patients_(patients), patientId_(std::move(patientId))
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);
    helper_ = FramelessHelper::attachDialog(this, ui->widget_title->height(), this);
    ui->scrollArea->setObjectName("scrollArea");
    coverLayout_ = new QVBoxLayout(ui->scrollAreaWidgetContents);
    coverLayout_->setSpacing(9);
    selectedId_.clear();
    // Comes last because it needs the layout created above. Without a service it only sets
    // tellNoServer_, as the dialog is not visible yet, and showEvent() gives the message later.
    GetSavedReportData();
}

void OpenReport::showEvent(QShowEvent *event)
{
    // GetSavedReportData() calls this with null on a visible dialog just to get the message out;
    // there is then no real event to pass on.
    if (event)
        QWidget::showEvent(event);
    if (!tellNoServer_)
        return;
    // Cleared before the message is queued, so later show events do not repeat it. The zero timer
    // lets the current show finish first.
    tellNoServer_ = false;
    QTimer::singleShot(0, this, [this] {
        ShellMessage::tell(this, QMessageBox::Warning, tr("Tips"),
                           ErrorText().ServerErrorText(0) + "," + tr("query report failed!"));
    });
}

OpenReport::~OpenReport()
{
    // A deleted child leaves its parent's child list, so the QWidget destructor does not delete
    // the covers a second time.
    qDeleteAll(covers_);
    delete ui;
}

void OpenReport::deleteAllitemsOfLayout()
{
    MyLogger::log_qInfo(kLogTag, "deleteAllitemsOfLayout << start ", "");
    emptyLayout(coverLayout_);
    // A widget holds one layout at a time, so the old one must be gone before a new one is
    // installed on the same contents widget. The cover list is left alone here; both callers clear
    // it afterwards.
    delete coverLayout_;
    coverLayout_ = new QVBoxLayout(ui->scrollAreaWidgetContents);
    coverLayout_->setSpacing(9);
    MyLogger::log_qInfo(kLogTag, "deleteAllitemsOfLayout << endl ", "");
}

void OpenReport::addCover(const Report &report, bool first)
{
    auto *cover = new OpenReportCover(service_, this);
    // The name must be set and the signals connected before the emit below: the cover compares
    // this name with the one sent and would otherwise ignore its own data.
    cover->setObjectName(report.id);
    connect(this, &OpenReport::SendInitReportCoverToOpen, cover, &OpenReportCover::ReceiveInitReportCoverToOpen);
    connect(cover, &OpenReportCover::SendClicked, this, &OpenReport::ReceiveClicked);
    connect(cover, &OpenReportCover::SendOpen, this, &OpenReport::ReceiveOpen);
    connect(cover, &OpenReportCover::SendDelete, this, &OpenReport::ReceiveDelete);
    emit SendInitReportCoverToOpen(cover->objectName(), report.id, report.coverPath, report.name, report.time,
                                   report.comment);
    covers_.append(cover);
    coverLayout_->addWidget(cover);
    // Selects the first cover the way a click would. ReceiveClicked() searches covers_, so the
    // cover has to be appended before this.
    if (first)
        emit cover->SendClicked(report.id);
}

void OpenReport::GetSavedReportData()
{
    MyLogger::log_qInfo(kLogTag, "GetSavedReportData << start", "");
    deleteAllitemsOfLayout();
    qDeleteAll(covers_);
    covers_.clear();
    reports_.clear();
    if (!service_) {
        // Told over the dialog once it is shown, answered by the main loop.
        tellNoServer_ = true;
        if (isVisible())
            showEvent(nullptr);
        return;
    }
    // The list and the covers not cached yet come on a worker; Open waits for them.
    struct Answer {
        int code = 0;
        std::vector<Report> reports;
        QMap<QString, QImage> covers;
        QSet<QString> unsaid;
    };
    // Shared by both callbacks: the worker fills it and the second one reads it. Nothing in it
    // refers to the dialog.
    auto answer = std::make_shared<Answer>();
    // Copied here so that the worker looks at its own list of paths and does not read
    // service_->coverImages.
    const QList<QString> cached = service_->coverImages.keys();
    const QString patientId = patientId_;
    fetcher()->run(
        *service_,
        [answer, cached, patientId](Service &worker, const PatientPageFetch::Superseded &superseded) {
            answer->code = worker.queryReportByPatientId(patientId, answer->reports);
            if (answer->code != 1000)
                return;
            // A server that gave no word about one cover is not asked for each other; a cover
            // without its word is not kept, so the next list asks for it again.
            PictureDownloads downloads;
            // A path used by two reports is fetched once, since the first attempt puts it in
            // covers or unsaid. The superseded() test before each download lets a replaced request
            // stop between pictures.
            for (const Report &report : answer->reports)
                if (!report.coverPath.isEmpty() && !cached.contains(report.coverPath) &&
                    !answer->covers.contains(report.coverPath) && !answer->unsaid.contains(report.coverPath) &&
                    !superseded()) {
                    bool noWord = false;
                    const QImage cover = downloads.picture(worker, report.coverPath, &noWord);
                    if (noWord)
                        answer->unsaid.insert(report.coverPath);
                    else
                        answer->covers.insert(report.coverPath, cover);
                }
        },
        [this, answer] {
            if (answer->code != 1000) {
                ShellMessage::tell(this, QMessageBox::Warning, tr("Tips"),
                                   ErrorText().ServerErrorText(answer->code) + "," + tr("query report failed!"));
                return;
            }
            // Must precede addCover(), because each cover looks its picture up in
            // service_->coverImages as soon as it is filled.
            for (auto it = answer->covers.cbegin(); it != answer->covers.cend(); ++it)
                service_->keepCoverImage(it.key(), it.value());
            reports_ = answer->reports;
            // The first report starts out selected. An empty list adds no cover and selects
            // nothing, leaving only the stretch, which otherwise keeps the covers at the top.
            for (size_t i = 0; i < reports_.size(); ++i)
                addCover(reports_[i], i == 0);
            coverLayout_->addStretch();
        });
    MyLogger::log_qInfo(kLogTag, "GetSavedReportData << end", "");
}

// Created on first use and shared by listing and deleting, so Open and the cover area are disabled
// during either kind of request.
PatientPageFetch *OpenReport::fetcher()
{
    if (!fetch_) {
        fetch_ = new PatientPageFetch(this);
        connect(fetch_, &PatientPageFetch::loadingChanged, this, [this](bool loading) {
            ui->pushButton_open->setEnabled(!loading);
            ui->scrollArea->setEnabled(!loading);
        });
    }
    return fetch_;
}

// An unanswered delete question counts as loading too, so a report cannot be opened while its
// deletion is being decided.
bool OpenReport::loading() const { return deleteAsked_ || (fetch_ && fetch_->loading()); }

void OpenReport::on_pushButton_close_clicked() { close(); }
void OpenReport::on_pushButton_cancel_clicked() { close(); }

void OpenReport::ReceiveClicked(QString reportId)
{
    if (reportId == selectedId_)
        return;
    // Only the covers losing and gaining the mark are restyled. selectedId_ changes after the
    // loop, which still needs the old id to find the former cover.
    for (OpenReportCover *cover : covers_) {
        if (cover->objectName() == selectedId_)
            cover->setSelected(false);
        else if (cover->objectName() == reportId)
            cover->setSelected(true);
    }
    selectedId_ = reportId;
}

void OpenReport::openSelected()
{
    if (!mayOpen_ || loading())
        return;
    // Lowered before the emit, so a second trigger, such as a key press following a double click,
    // cannot send the id again. With nothing selected the dialog just closes.
    mayOpen_ = false;
    if (!selectedId_.isEmpty())
        emit SendOpenReportId(selectedId_);
    close();
}

void OpenReport::on_pushButton_open_clicked() { openSelected(); }

void OpenReport::keyPressEvent(QKeyEvent *event)
{
    if (!answerDialogKey(event, ui->pushButton_open, [this] { on_pushButton_open_clicked(); }, [this] { on_pushButton_cancel_clicked(); }))
        QWidget::keyPressEvent(event);
}

void OpenReport::ReceiveOpen(QString reportId)
{
    selectedId_ = reportId;
    openSelected();
}

void OpenReport::ReceiveDelete(QString reportId)
{
    MyLogger::log_qInfo(kLogTag, "ReceiveDelete << start", "");
    // The id must still belong to a cover of the present list, so a late signal from a replaced
    // cover raises no question.
    const bool listed = std::any_of(covers_.cbegin(), covers_.cend(),
                                    [&](const OpenReportCover *cover) { return cover->reportId() == reportId; });
    if (!patientId_.isEmpty() && service_ && listed && !loading() && !deleteAsked_) {
        // A question at a time, answered by the main loop; the list may change meanwhile.
        deleteAsked_ = true;
        ShellMessage::ask(
            this, QMessageBox::Question, tr("Warning"),
            tr("You cannot recover the deleted report file. Are you sure you want to delete it?"),
            QMessageBox::Yes | QMessageBox::No, [this, reportId](QMessageBox::StandardButton answer) {
                // Must be reset before the loading() test below, which counts this flag; otherwise
                // even a Yes would be refused.
                deleteAsked_ = false;
                const bool stillListed = std::any_of(covers_.cbegin(), covers_.cend(), [&](const OpenReportCover *cover) {
                    return cover->reportId() == reportId;
                });
                // Everything is checked again because the main loop kept running while the
                // question was open, and the list may have been replaced or a fetch begun.
                if (answer != QMessageBox::Yes || loading() || !stillListed)
                    return;
                // The delete goes on a worker; the covers and Open wait for its answer.
                auto code = std::make_shared<int>(0);
                fetcher()->run(
                    *service_,
                    [code, reportId](Service &worker, const PatientPageFetch::Superseded &) {
                        *code = worker.deleteReport(reportId);
                    },
                    [this, code, reportId] {
                        if (*code == 1000) {
                            emit SendDeleteReport(reportId);
                            // Needed before the rebuild, as ReceiveClicked() ignores an id that is
                            // already selected. If A is first and selected while C is deleted, the
                            // new cover of A would otherwise stay unmarked.
                            selectedId_.clear();
                            Delete(reportId);
                        } else {
                            ShellMessage::tell(this, QMessageBox::Warning, tr("Tips"),
                                               ErrorText().ServerErrorText(*code) + "," +
                                                   tr("delete the report failed,try again!"));
                        }
                    });
            },
            QMessageBox::No);
    }
    MyLogger::log_qInfo(kLogTag, "ReceiveDelete << end", "");
}

// Removes the report locally once the server has confirmed, without querying the list again. Of
// reports A, B and C, deleting B discards all three covers and builds new ones for A and C, with A
// selected.
void OpenReport::Delete(QString reportId)
{
    MyLogger::log_qInfo(kLogTag, "Delete << start", "");
    deleteAllitemsOfLayout();
    // The loop works on a copy, so covers_ is already empty while covers are destroyed and holds
    // no pointer to a deleted one.
    const QList<OpenReportCover *> old = covers_;
    covers_.clear();
    for (OpenReportCover *cover : old) {
        if (cover->reportId() == reportId) {
            // Its context menu may still be running: release it from the event loop.
            cover->setParent(nullptr);
            cover->hide();
            cover->deleteLater();
        } else {
            delete cover;
        }
    }
    for (auto it = reports_.begin(); it != reports_.end();) {
        if (it->id == reportId)
            it = reports_.erase(it);
        else
            ++it;
    }
    for (size_t i = 0; i < reports_.size(); ++i)
        addCover(reports_[i], i == 0);
    coverLayout_->addStretch();
    MyLogger::log_qInfo(kLogTag, "Delete << end", "");
}
