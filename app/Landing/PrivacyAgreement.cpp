/*
 * Shows the privacy policy in English and Chinese and delivers the user's choice in one of two
 * ways, picked by the mode. In "register" the choice goes out as a signal and is not stored here.
 * Otherwise, given a service, a worker sends it to the server, and the dialog closes on a reply of
 * 1000. While that save runs, the buttons are off and reject() refuses. Both saving() and reject()
 * read save_, so neither may run before the constructor has created it.
 */
#include "Landing/PrivacyAgreement.h"

#include <QPainter>
#include <memory>

#include "Landing/ShellMessage.h"
#include "MainInterface/ShellIcons.h"
#include "Patient/PatientPageFetch.h"
#include "SQLService/Service.h"
#include "Tools/DialogKeys.h"
#include "Tools/FramelessHelper.h"
#include "ui_PrivacyAgreement.h"

QString PrivacyAgreement::policyText()
{
    // The adjacent literals join into one string, which is the translation key in the "QObject"
    // context. Changing a single word changes the whole key, so an existing translation no longer
    // matches. Both languages sit in the same text, split by the rule.
    return QObject::tr(
        "<html><body style=\"font-family:'SimSun'; font-size:9pt;\">"
        "<p style=\"font-size:11pt;\"><b>Quillon Privacy Policy</b></p>"
        "<p style=\"font-size:11pt;\">When you use our services or products we may collect and use information "
        "about the workstation. This policy explains how it is collected, used and stored.</p>"
        "<p style=\"font-size:11pt;\"><b>The information we collect includes:</b></p>"
        "<p style=\"font-size:11pt;\">the operating system type and bitness, the computer name, the IP address, "
        "the disk space, the installation path, the number of patients, the number of images, the number of "
        "registered doctors and the language of the software. This is not a data backup and cannot be used to "
        "restore data.</p>"
        "<p style=\"font-size:11pt;\"><b>Collection method:</b></p>"
        "<p style=\"font-size:11pt;\">The data is sent automatically to a server of the maker and saved every "
        "hour; the transfer may cross borders.</p>"
        "<p style=\"font-size:11pt;\"><b>Purpose of collection:</b></p>"
        "<p style=\"font-size:11pt;\">To understand how the software is used and to improve it. The data is used "
        "only by the developers of the software and is not disclosed to third parties.</p>"
        "<p style=\"font-size:11pt;\"><b>How to allow or deny collection:</b></p>"
        "<p style=\"font-size:11pt;\">This dialog is shown at registration with \"agree\" and \"disagree\". Agree "
        "allows the collection, disagree refuses it. The choice can be changed later in the software.</p>"
        "<p style=\"font-size:11pt;\">Providing or refusing this information does not affect the use of the "
        "software.</p>"
        "<hr/>"
        "<p style=\"font-size:11pt;\"><b>Quillon 隐私政策</b></p>"
        "<p style=\"font-size:11pt;\">当您使用我们的服务或产品时，我们可能会收集和使用工作站的相关信息。"
        "本政策说明这些信息如何被收集、使用和保存。</p>"
        "<p style=\"font-size:11pt;\"><b>我们收集的信息包括：</b></p>"
        "<p style=\"font-size:11pt;\">操作系统类型和位数、计算机名、IP地址、磁盘空间、安装路径、患者数量、图像数量、"
        "注册医生数量以及软件语言。这不是数据备份，不能用于恢复数据。</p>"
        "<p style=\"font-size:11pt;\"><b>收集方式：</b></p>"
        "<p style=\"font-size:11pt;\">数据自动发送到厂商的服务器，每小时保存一次，可能跨境传输。</p>"
        "<p style=\"font-size:11pt;\"><b>收集目的：</b></p>"
        "<p style=\"font-size:11pt;\">了解软件的使用情况并加以改进。数据仅供软件开发人员使用，不会向第三方披露。</p>"
        "<p style=\"font-size:11pt;\"><b>如何允许或拒绝收集：</b></p>"
        "<p style=\"font-size:11pt;\">注册时会显示本对话框，提供“同意”和“不同意”。同意即允许收集，不同意即拒绝收集。"
        "以后可以在软件中更改此选择。</p>"
        "<p style=\"font-size:11pt;\">提供或拒绝提供这些信息不影响软件的使用。</p>"
        "</body></html>");
}

PrivacyAgreement::PrivacyAgreement(Service *service, QString state, QString mode, QWidget *parent)
    : QDialog(parent), ui(new Ui::PrivacyAgreement), service_(service), mode_(mode)
{
    // setupUi() also connects the on_<object>_<signal> slots by name, so a further connect() for
    // the OK or close button would run its slot twice.
    ui->setupUi(this);
    ui->pushButton_close->setIcon(ShellIcons::icon("clear", 20));
    ui->textEdit->setHtml(policyText());

    frameless_ = FramelessHelper::attachDialog(this, 40, this);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint | Qt::Dialog);
    // Any state other than "y", an empty one included, selects "disagree".
    setAgreement(state == "y");
    DialogKeys::setMainButton(this, ui->pushButton_ok);
    save_ = new PatientPageFetch(this);
    connect(save_, &PatientPageFetch::loadingChanged, this, [this](bool on) {
        ui->pushButton_ok->setEnabled(!on);
        ui->pushButton_close->setEnabled(!on);
    });
}

// Although save_ is a child of the dialog, it is deleted here by hand: child cleanup runs after
// this body, when ui is already gone, and the loadingChanged handler uses ui.
PrivacyAgreement::~PrivacyAgreement()
{
    // A save under way is not awaited; its answer is dropped.
    delete save_;
    delete ui;
}

bool PrivacyAgreement::saving() const { return save_->loading(); }

// QDialog's close event calls reject() and is ignored if the dialog is still visible afterwards,
// so this one guard covers Escape, the close button and close().
void PrivacyAgreement::reject()
{
    // A save on its way keeps the dialog until its answer.
    if (saving())
        return;
    QDialog::reject();
}

void PrivacyAgreement::setAgreement(bool agree) { (agree ? ui->radioButton_agree : ui->radioButton_disagree)->setChecked(true); }

void PrivacyAgreement::on_pushButton_ok_clicked()
{
    if (saving())
        return;
    const QString value = ui->radioButton_disagree->isChecked() ? "n" : "y";
    // Worker and answer handler share the code through a shared_ptr, so it outlives this call. The
    // worker captures no dialog pointer and never touches the widgets. The code starts at 0, so
    // anything but a stored 1000 counts as not saved.
    if (mode_ != "register" && service_) {
        // Stored on a worker; the dialog closes with the answer, and stays for another try when
        // the server did not take it.
        auto code = std::make_shared<int>(0);
        save_->run(
            *service_,
            [value, code](Service &worker, const PatientPageFetch::Superseded &) { *code = worker.setDcfState(value); },
            [this, code] {
                if (*code == 1000) {
                    // This close passes through reject() too, so it relies on loading() being
                    // false by the time the answer handler runs.
                    close();
                    return;
                }
                ShellMessage::warning(this, tr("Tips"), tr("The privacy choice was not saved, please try again"));
            });
        return;
    }
    // SendResult is emitted only here, by the OK button in "register"; closing the dialog another
    // way tells the receiver nothing.
    if (mode_ == "register")
        emit SendResult(value);
    close();
}

void PrivacyAgreement::on_pushButton_close_clicked() { close(); }

void PrivacyAgreement::paintEvent(QPaintEvent *event)
{
    QDialog::paintEvent(event);
    QPainter p(this);
    p.setPen(QPen(Qt::darkGray, 2));
    // The 2 pixel pen is centred on the widget's edge, so part of the stroke is clipped.
    p.drawRect(rect());
}
