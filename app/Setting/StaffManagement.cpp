#include "Setting/StaffManagement.h"

#include <QHeaderView>
#include <QPointer>
#include <QStandardItemModel>
#include <memory>

#include "Landing/RegisteredAdministrator.h"
#include "Landing/ShellMessage.h"
#include "Patient/PatientPageFetch.h"
#include "SQLService/Service.h"
#include "Tools/LoadingCover.h"
#include "ui_StaffManagement.h"

namespace {
constexpr int kColumns = 8;
constexpr int kGuidColumn = 7;
}  // namespace

StaffManagement::StaffManagement(Service *service_, QWidget *parent)
    : QWidget(parent), ui(new Ui::StaffManagement), service(service_)
{
    ui->setupUi(this);
    tableModel = new QStandardItemModel(this);
    ui->tableView->setModel(tableModel);
    ui->lineEdit->setPlaceholderText(tr("Enter username"));
    ui->pushButton_addStaff->setToolTip(tr("Add Staff"));
    ui->pushButton_deleteStaff->setToolTip(tr("Delete Staff"));
    ui->pushButton_modifyStaff->setToolTip(tr("Modify Staff"));
    cover = new LoadingCover(this);
    fetch = new PatientPageFetch(this);
    connect(fetch, &PatientPageFetch::loadingChanged, this, [this](bool on) { cover->show(on); });
    deletes = new PatientPageFetch(this);
    connect(deletes, &PatientPageFetch::loadingChanged, this,
            [this](bool on) { ui->pushButton_deleteStaff->setEnabled(!on); });
}

StaffManagement::~StaffManagement()
{
    // An ask under way is not awaited; its answer is dropped.
    delete fetch;
    delete deletes;
    delete cover;
    delete ui;
}

bool StaffManagement::loading() const { return fetch->loading(); }

bool StaffManagement::deleting() const { return deletes->loading(); }

void StaffManagement::refreshStaffList()
{
    staff.clear();
    if (!service)
        return;
    struct Got {
        int code = 0;
        std::vector<Doctor> staff;
    };
    auto got = std::make_shared<Got>();
    fetch->run(
        *service, [got](Service &worker, const PatientPageFetch::Superseded &) { got->code = worker.queryDoctorList(got->staff); },
        [this, got] {
            if (got->code != 1000)
                return;
            staff = got->staff;
            showStaffList(staff);
        });
}

void StaffManagement::setStaffTableHeader()
{
    tableModel->clear();
    tableModel->setHorizontalHeaderLabels({tr("Name"), tr("Job Number"), tr("Sex"), tr("Phone"), tr("Position"),
                                           tr("Department"), tr("Remove Permission"), tr("Guid")});
    ui->tableView->setColumnHidden(kGuidColumn, true);
    ui->tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ui->tableView->setSortingEnabled(false);
    ui->tableView->verticalHeader()->hide();
    ui->tableView->setShowGrid(true);
    ui->tableView->setFocusPolicy(Qt::NoFocus);
    ui->tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    ui->tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    stretchColumns();
}

void StaffManagement::stretchColumns()
{
    ui->tableView->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
}

void StaffManagement::fillRow(int row, const Doctor &d, bool showAdministrator)
{
    const QString position = showAdministrator && d.userType > 0 ? tr("Administrator") : d.position;
    const QStringList cells = {d.name, d.jobNumber, d.sex != 0 ? "F" : "M", d.phone, position, d.department,
                               d.IsAdministrator() ? tr("Yes") : tr("No"), d.id};
    for (int c = 0; c < kColumns; ++c) {
        auto *item = new QStandardItem(cells.at(c));
        item->setTextAlignment(Qt::AlignCenter);
        tableModel->setItem(row, c, item);
    }
}

void StaffManagement::showStaffList(std::vector<Doctor> records)
{
    setStaffTableHeader();
    for (int i = 0; i < int(records.size()); ++i)
        fillRow(i, records[size_t(i)], true);
}

void StaffManagement::findStaff(Doctor &doctor, const QString &id) const
{
    for (const Doctor &d : staff)
        if (d.id == id) {
            doctor = d;
            return;
        }
}

QString StaffManagement::idOfRow(int row) const
{
    return tableModel->index(row, kGuidColumn).data().toString();
}

void StaffManagement::on_pushButton_search_clicked()
{
    const QString text = ui->lineEdit->text().trimmed();
    if (text.isEmpty()) {
        showStaffList(staff);
        return;
    }
    std::vector<Doctor> found;
    for (const Doctor &d : staff)
        if (d.name.contains(text, Qt::CaseSensitive))
            found.push_back(d);
    showStaffList(found);
}

void StaffManagement::on_pushButton_addStaff_clicked()
{
    // The page may go during the dialog (the dialog with it).
    QPointer<RegisteredAdministrator> dialog = new RegisteredAdministrator(service, 0, "add", this);
    connect(dialog, &RegisteredAdministrator::SendAdmin, this, &StaffManagement::ReceiveAdmin);
    dialog->exec();
    delete dialog.data();
}

void StaffManagement::on_pushButton_modifyStaff_clicked()
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (deleting())
        return;
    if (!current.isValid()) {
        ShellMessage::information(this, tr("Tips"), tr("Please select a staff"));
        return;
    }
    QPointer<StaffManagement> self(this);
    QPointer<RegisteredAdministrator> dialog = new RegisteredAdministrator(service, 0, "modify", this);
    connect(dialog, &RegisteredAdministrator::SendAdmin, this, &StaffManagement::ReceiveAdmin);
    const auto link = connect(this, &StaffManagement::SendInitUser, dialog, &RegisteredAdministrator::ReceiveInitUser);
    const QString id = idOfRow(current.row());
    Doctor doctor;
    doctor.userType = 0;
    findStaff(doctor, id);
    emit SendInitUser(doctor);
    savedByDialog = false;
    dialog->exec();
    // The page may have gone during the dialog (the dialog with it).
    if (!self)
        return;
    delete dialog.data();
    disconnect(link);
    // Only a saved change of the signed-in user's own record becomes the program's current user.
    if (savedByDialog && doctor.userType >= 1 && !id.isEmpty() && id == currentUserId) {
        Doctor saved = doctor;
        findStaff(saved, id);
        emit SendInitUserToSoftware(saved);
    }
}

void StaffManagement::on_tableView_doubleClicked(const QModelIndex &index)
{
    if (!index.isValid()) {
        ShellMessage::information(this, tr("Tips"), tr("Please select a staff"));
        return;
    }
    QPointer<StaffManagement> self(this);
    QPointer<RegisteredAdministrator> dialog = new RegisteredAdministrator(service, 0, "moreDetail", this);
    const auto link = connect(this, &StaffManagement::SendInitUser, dialog, &RegisteredAdministrator::ReceiveInitUser);
    Doctor doctor;
    findStaff(doctor, idOfRow(index.row()));
    emit SendInitUser(doctor);
    dialog->exec();
    if (!self)
        return;
    delete dialog.data();
    disconnect(link);
}

void StaffManagement::ReceiveAdmin(QString mode, Doctor doctor)
{
    if (mode == "add") {
        staff.push_back(doctor);
        fillRow(int(staff.size()) - 1, doctor, false);
    } else if (mode == "modify") {
        const QModelIndex current = ui->tableView->currentIndex();
        if (current.isValid()) {
            for (Doctor &d : staff)
                if (d.id == doctor.id)
                    d = doctor;
            fillRow(current.row(), doctor, false);
            savedByDialog = true;
        }
    }
    stretchColumns();
}

void StaffManagement::on_pushButton_deleteStaff_clicked()
{
    const QModelIndex current = ui->tableView->currentIndex();
    if (deleting())
        return;
    if (!current.isValid()) {
        ShellMessage::information(this, tr("Tips"), tr("Please select a staff"));
        return;
    }
    const QString id = idOfRow(current.row());
    Doctor doctor;
    doctor.userType = 0;
    findStaff(doctor, id);
    if (doctor.userType >= 1) {
        ShellMessage::information(this, tr("Tips"), tr("Cannot delete administrator"));
        return;
    }
    if (ShellMessage::show(this, QMessageBox::Question, tr("Delete Staff"), tr("Are you sure to delete"),
                           QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    if (deleting())
        return;
    if (!service) {
        ShellMessage::information(this, tr("Tips"), tr("Failed to delete"));
        return;
    }
    // Sent on a worker; the row goes when the server deleted the record.
    auto code = std::make_shared<int>(0);
    deletes->run(
        *service, [code, id](Service &worker, const PatientPageFetch::Superseded &) { *code = worker.deleteDoctor(id); },
        [this, code, id] { staffDeleted(*code, id); });
}

void StaffManagement::staffDeleted(int code, const QString &id)
{
    if (code != 1000) {
        ShellMessage::information(this, tr("Tips"), tr("Failed to delete"));
        return;
    }
    for (auto it = staff.begin(); it != staff.end(); ++it)
        if (it->id == id) {
            staff.erase(it);
            break;
        }
    // The list may have changed meanwhile: the row of that record goes.
    for (int row = 0; row < tableModel->rowCount(); ++row)
        if (idOfRow(row) == id) {
            tableModel->removeRow(row);
            break;
        }
    // Told last: the page may go while the box is open.
    ShellMessage::information(this, tr("Tips"), tr("successfully deleted"));
}
