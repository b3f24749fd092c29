#include "Report/ReportSetting.h"

#include <QCheckBox>
#include <QPainter>
#include <QRadioButton>

#include "Setting/SettingSave.h"
#include "Setting/SettingStore.h"
#include "ui_ReportSetting.h"

namespace {

// Checks the first control of type T inside box named prefix + value, for each "_"-separated value.
template <typename T>
void checkNamed(QWidget *box, const QString &prefix, const QStringList &values)
{
    for (const QString &value : values) {
        if (T *control = box->findChild<T *>(prefix + value))
            control->setChecked(true);
    }
}

// The values of the checked controls of type T inside box, in form order, joined with "_".
template <typename T>
QString checkedValues(QWidget *box, const QString &prefix, bool firstOnly)
{
    QStringList values;
    for (T *control : box->findChildren<T *>()) {
        if (!control->isChecked() || !control->objectName().startsWith(prefix))
            continue;
        values << control->objectName().mid(prefix.size());
        if (firstOnly)
            break;
    }
    return values.join('_');
}

}  // namespace

ReportSetting::ReportSetting(QWidget *parent) : QDialog(parent), ui(new Ui::ReportSetting)
{
    ui->setupUi(this);
    // The window list and the frame show the title the form shows.
    setWindowTitle(ui->label->text());
    setWindowFlags(Qt::WindowFlags(7));
}

ReportSetting::~ReportSetting() { delete ui; }

void ReportSetting::ReceiveInitReportSetting()
{
    const QStringList stored = SettingStore().GetReportSetting();
    imageInformation_ = stored.value(0);
    header_ = stored.value(1);
    footer_ = stored.value(2);
    if (!imageInformation_.isEmpty())
        checkNamed<QRadioButton>(ui->groupBox_ImageInformation, "radioButton_", {imageInformation_});
    if (!header_.isEmpty())
        checkNamed<QCheckBox>(ui->groupBox_Header, "checkBox_h", header_.split('_'));
    if (!footer_.isEmpty())
        checkNamed<QCheckBox>(ui->groupBox_Footer, "checkBox_f", footer_.split('_'));
}

void ReportSetting::on_pushButton_ok_clicked()
{
    const QString imageInformation =
        checkedValues<QRadioButton>(ui->groupBox_ImageInformation, "radioButton_", true);
    const QString header = checkedValues<QCheckBox>(ui->groupBox_Header, "checkBox_h", false);
    const QString footer = checkedValues<QCheckBox>(ui->groupBox_Footer, "checkBox_f", false);
    if (imageInformation != imageInformation_ || header != header_ || footer != footer_) {
        // The dialog closes once the choice is down; OK is busy meanwhile.
        SettingSave save(this);
        save.onFailure([this] {
            // The dialog shows the stored choice and stays.
            for (QWidget *box : {ui->groupBox_Header, ui->groupBox_Footer})
                for (QCheckBox *check : box->findChildren<QCheckBox *>())
                    check->setChecked(false);
            ReceiveInitReportSetting();
        });
        save.take(SettingStore().UpdateReportSetting({imageInformation, header, footer}));
        save.answer([this, imageInformation, header, footer](bool stored) {
            if (!stored)
                return;
            imageInformation_ = imageInformation;
            header_ = header;
            footer_ = footer;
            emit SendRefresh();
            close();
        }, ui->pushButton_ok);
        return;
    }
    close();
}

void ReportSetting::on_pushButton_cancel_clicked() { close(); }

void ReportSetting::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter painter(this);
    painter.setPen(QPen(Qt::darkGray, 2));
    painter.drawRect(rect().adjusted(1, 1, -1, -1));
}
