#include "HVKWidget/adulttooth.h"

#include "HVKWidget/toothnumbering.h"
#include "ui_adulttooth.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

namespace {
const QString kPatientType = QStringLiteral("Adult");
const QString kButtonStyle = QStringLiteral("QPushButton{border:none;}");
// x of the upper (U) and lower (L) tooth buttons at width 500, by position 1..16.
const int kUpperX[] = {50, 80, 105, 130, 150, 170, 190, 210, 230, 250, 270, 290, 310, 330, 355, 380};
const int kLowerX[] = {40, 70, 100, 130, 150, 170, 190, 210, 230, 250, 270, 290, 310, 330, 355, 380};
}  // namespace

AdultTooth::AdultTooth(QWidget *parent) : QWidget(parent), ui(new Ui::AdultTooth), m_selected(33, false)
{
    ToothNumbering::loadPictures();
    ui->setupUi(this);
    ui->toolButton_adult->setToolTip(tr("Adult"));
    ui->toolButton_child->setToolTip(tr("Child"));
    for (const QString &id : ToothNumbering::adultIds()) {
        if (auto *button = findChild<QPushButton *>(QStringLiteral("pushButton_") + id))
            ToothNumbering::applyPicture(button, ToothNumbering::unselectedPicture(id), kButtonStyle);
    }
}

AdultTooth::~AdultTooth()
{
    delete ui;
}

int AdultTooth::flagIndex(const QString &toothId)
{
    const int n = toothId.mid(1).toInt();
    return toothId.startsWith(QLatin1Char('u')) ? n : 16 + n;
}

void AdultTooth::pressTooth(const QString &toothId)
{
    auto *button = findChild<QPushButton *>(QStringLiteral("pushButton_") + toothId);
    const int index = flagIndex(toothId);
    if (m_selected[index]) {
        ToothNumbering::applyPicture(button, ToothNumbering::unselectedPicture(toothId), kButtonStyle);
        m_selected[index] = false;
    } else {
        ToothNumbering::applyPicture(button, ToothNumbering::selectedPicture(toothId), kButtonStyle);
        m_selected[index] = true;
    }
    emit SendPressed(kPatientType, toothId);
}

void AdultTooth::setToothCode(QString code)
{
    if (!ToothNumbering::isToothCode(code))
        return;
    for (const QString &id : ToothNumbering::adultIds()) {
        if (auto *label = findChild<QLabel *>(QStringLiteral("label_") + id))
            label->setText(ToothNumbering::adultLabel(id, code));
    }
}

void AdultTooth::ReceiveToothCode(QString code)
{
    setToothCode(code);
}

void AdultTooth::ReceiveToothLocation(QString toothLocation)
{
    for (const QString &id : ToothNumbering::adultIds()) {
        if (m_selected[flagIndex(id)])
            ToothNumbering::pressButton(this, id);
    }
    if (toothLocation.isEmpty())
        return;
    for (const QString &part : toothLocation.split(QLatin1Char('_'), Qt::KeepEmptyParts))
        ToothNumbering::pressButton(this, part);
}

QString AdultTooth::getToothText(QString toothLocation)
{
    return ToothNumbering::shownText(this, toothLocation);
}

void AdultTooth::disableAllButtons()
{
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setEnabled(false);
}

void AdultTooth::on_toolButton_adult_clicked() {}

void AdultTooth::on_toolButton_child_clicked()
{
    emit SendPatientTypeClicked(QStringLiteral("child"));
}

void AdultTooth::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = event->size().width();
    const int a = (w - 500) / 16;
    ui->toolButton_adult->move(w - 60, 20);
    ui->toolButton_child->move(w - 60, 120);
    ui->label_2->move(w > 500 ? w - 90 : 410, 70);
    for (int n = 1; n <= 16; ++n) {
        const QString num = QString::number(n);
        const int upperX = kUpperX[n - 1] + n * a;
        const int lowerX = kLowerX[n - 1] + n * a;
        auto *upper = findChild<QPushButton *>(QStringLiteral("pushButton_u") + num);
        auto *lower = findChild<QPushButton *>(QStringLiteral("pushButton_d") + num);
        auto *upperLabel = findChild<QLabel *>(QStringLiteral("label_u") + num);
        auto *lowerLabel = findChild<QLabel *>(QStringLiteral("label_d") + num);
        upper->move(upperX, upper->y());
        upperLabel->move(upperX, upperLabel->y());
        lowerLabel->move(upperX, lowerLabel->y());
        lower->move(lowerX, lower->y());
    }
}

void AdultTooth::on_pushButton_u1_pressed() { pressTooth(QStringLiteral("u1")); }
void AdultTooth::on_pushButton_u2_pressed() { pressTooth(QStringLiteral("u2")); }
void AdultTooth::on_pushButton_u3_pressed() { pressTooth(QStringLiteral("u3")); }
void AdultTooth::on_pushButton_u4_pressed() { pressTooth(QStringLiteral("u4")); }
void AdultTooth::on_pushButton_u5_pressed() { pressTooth(QStringLiteral("u5")); }
void AdultTooth::on_pushButton_u6_pressed() { pressTooth(QStringLiteral("u6")); }
void AdultTooth::on_pushButton_u7_pressed() { pressTooth(QStringLiteral("u7")); }
void AdultTooth::on_pushButton_u8_pressed() { pressTooth(QStringLiteral("u8")); }
void AdultTooth::on_pushButton_u9_pressed() { pressTooth(QStringLiteral("u9")); }
void AdultTooth::on_pushButton_u10_pressed() { pressTooth(QStringLiteral("u10")); }
void AdultTooth::on_pushButton_u11_pressed() { pressTooth(QStringLiteral("u11")); }
void AdultTooth::on_pushButton_u12_pressed() { pressTooth(QStringLiteral("u12")); }
void AdultTooth::on_pushButton_u13_pressed() { pressTooth(QStringLiteral("u13")); }
void AdultTooth::on_pushButton_u14_pressed() { pressTooth(QStringLiteral("u14")); }
void AdultTooth::on_pushButton_u15_pressed() { pressTooth(QStringLiteral("u15")); }
void AdultTooth::on_pushButton_u16_pressed() { pressTooth(QStringLiteral("u16")); }
void AdultTooth::on_pushButton_d1_pressed() { pressTooth(QStringLiteral("d1")); }
void AdultTooth::on_pushButton_d2_pressed() { pressTooth(QStringLiteral("d2")); }
void AdultTooth::on_pushButton_d3_pressed() { pressTooth(QStringLiteral("d3")); }
void AdultTooth::on_pushButton_d4_pressed() { pressTooth(QStringLiteral("d4")); }
void AdultTooth::on_pushButton_d5_pressed() { pressTooth(QStringLiteral("d5")); }
void AdultTooth::on_pushButton_d6_pressed() { pressTooth(QStringLiteral("d6")); }
void AdultTooth::on_pushButton_d7_pressed() { pressTooth(QStringLiteral("d7")); }
void AdultTooth::on_pushButton_d8_pressed() { pressTooth(QStringLiteral("d8")); }
void AdultTooth::on_pushButton_d9_pressed() { pressTooth(QStringLiteral("d9")); }
void AdultTooth::on_pushButton_d10_pressed() { pressTooth(QStringLiteral("d10")); }
void AdultTooth::on_pushButton_d11_pressed() { pressTooth(QStringLiteral("d11")); }
void AdultTooth::on_pushButton_d12_pressed() { pressTooth(QStringLiteral("d12")); }
void AdultTooth::on_pushButton_d13_pressed() { pressTooth(QStringLiteral("d13")); }
void AdultTooth::on_pushButton_d14_pressed() { pressTooth(QStringLiteral("d14")); }
void AdultTooth::on_pushButton_d15_pressed() { pressTooth(QStringLiteral("d15")); }
void AdultTooth::on_pushButton_d16_pressed() { pressTooth(QStringLiteral("d16")); }
