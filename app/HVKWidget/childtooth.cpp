#include "HVKWidget/childtooth.h"

#include "HVKWidget/toothnumbering.h"
#include "ui_childtooth.h"

#include <QLabel>
#include <QPushButton>
#include <QResizeEvent>
#include <QToolButton>

namespace {
const QString kPatientType = QStringLiteral("Child");
const QString kButtonStyle = QStringLiteral("QPushButton{border:0px;}");
// Chart columns 1..10: tooth position and x of the upper (U) and lower (L) tooth at width 500.
const int kPositions[] = {2, 3, 6, 7, 8, 9, 10, 11, 14, 15};
const int kUpperX[] = {75, 105, 140, 170, 200, 230, 260, 290, 320, 350};
const int kLowerX[] = {70, 100, 140, 170, 200, 230, 260, 290, 320, 350};
}  // namespace

ChildTooth::ChildTooth(QWidget *parent) : QWidget(parent), ui(new Ui::ChildTooth), m_selected(33, false)
{
    ToothNumbering::loadPictures();
    ui->setupUi(this);
    ui->toolButton_adult->setToolTip(tr("Adult"));
    ui->toolButton_child->setToolTip(tr("Child"));
    for (const QString &id : ToothNumbering::childIds()) {
        if (auto *button = findChild<QPushButton *>(QStringLiteral("pushButton_") + id))
            ToothNumbering::applyPicture(button, ToothNumbering::unselectedPicture(id), kButtonStyle);
    }
}

ChildTooth::~ChildTooth()
{
    delete ui;
}

int ChildTooth::flagIndex(const QString &toothId)
{
    const int n = toothId.mid(1).toInt();
    return toothId.startsWith(QLatin1Char('u')) ? n : 16 + n;
}

void ChildTooth::pressTooth(const QString &toothId)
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

void ChildTooth::setToothCode(QString code)
{
    if (!ToothNumbering::isToothCode(code))
        return;
    for (const QString &id : ToothNumbering::childIds()) {
        if (auto *label = findChild<QLabel *>(QStringLiteral("label_") + id))
            label->setText(ToothNumbering::childLabel(id, code));
    }
}

void ChildTooth::ReceiveToothCode(QString code)
{
    setToothCode(code);
}

void ChildTooth::ReceiveToothLocation(QString toothLocation)
{
    // Every flag in the order u1..u16, d1..d16; only the chart's own teeth are ever set.
    for (const QString &id : ToothNumbering::adultIds()) {
        if (m_selected[flagIndex(id)])
            ToothNumbering::pressButton(this, id);
    }
    if (toothLocation.isEmpty())
        return;
    for (const QString &part : toothLocation.split(QLatin1Char('_'), Qt::KeepEmptyParts))
        ToothNumbering::pressButton(this, part);
}

QString ChildTooth::getToothText(QString toothLocation)
{
    return ToothNumbering::shownText(this, toothLocation);
}

void ChildTooth::disableAllButtons()
{
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setEnabled(false);
}

void ChildTooth::on_toolButton_adult_clicked()
{
    emit SendPatientTypeClicked(QStringLiteral("adult"));
}

void ChildTooth::on_toolButton_child_clicked() {}

void ChildTooth::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int w = event->size().width();
    const int a = (w - 500) / 10;
    ui->toolButton_adult->move(w - 60, 20);
    ui->toolButton_child->move(w - 60, 120);
    ui->label_2->move(w > 500 ? w - 120 : 390, 70);
    for (int k = 1; k <= 10; ++k) {
        const QString num = QString::number(kPositions[k - 1]);
        const int upperX = kUpperX[k - 1] + k * a;
        const int lowerX = kLowerX[k - 1] + k * a;
        for (const auto &[name, x] : {std::pair<QString, int>{QStringLiteral("pushButton_u"), upperX},
                                      {QStringLiteral("label_u"), upperX},
                                      {QStringLiteral("pushButton_d"), lowerX},
                                      {QStringLiteral("label_d"), lowerX}}) {
            auto *widget = findChild<QWidget *>(name + num);
            widget->move(x, widget->y());
        }
    }
}

void ChildTooth::on_pushButton_u2_pressed() { pressTooth(QStringLiteral("u2")); }
void ChildTooth::on_pushButton_u3_pressed() { pressTooth(QStringLiteral("u3")); }
void ChildTooth::on_pushButton_u6_pressed() { pressTooth(QStringLiteral("u6")); }
void ChildTooth::on_pushButton_u7_pressed() { pressTooth(QStringLiteral("u7")); }
void ChildTooth::on_pushButton_u8_pressed() { pressTooth(QStringLiteral("u8")); }
void ChildTooth::on_pushButton_u9_pressed() { pressTooth(QStringLiteral("u9")); }
void ChildTooth::on_pushButton_u10_pressed() { pressTooth(QStringLiteral("u10")); }
void ChildTooth::on_pushButton_u11_pressed() { pressTooth(QStringLiteral("u11")); }
void ChildTooth::on_pushButton_u14_pressed() { pressTooth(QStringLiteral("u14")); }
void ChildTooth::on_pushButton_u15_pressed() { pressTooth(QStringLiteral("u15")); }
void ChildTooth::on_pushButton_d2_pressed() { pressTooth(QStringLiteral("d2")); }
void ChildTooth::on_pushButton_d3_pressed() { pressTooth(QStringLiteral("d3")); }
void ChildTooth::on_pushButton_d6_pressed() { pressTooth(QStringLiteral("d6")); }
void ChildTooth::on_pushButton_d7_pressed() { pressTooth(QStringLiteral("d7")); }
void ChildTooth::on_pushButton_d8_pressed() { pressTooth(QStringLiteral("d8")); }
void ChildTooth::on_pushButton_d9_pressed() { pressTooth(QStringLiteral("d9")); }
void ChildTooth::on_pushButton_d10_pressed() { pressTooth(QStringLiteral("d10")); }
void ChildTooth::on_pushButton_d11_pressed() { pressTooth(QStringLiteral("d11")); }
void ChildTooth::on_pushButton_d14_pressed() { pressTooth(QStringLiteral("d14")); }
void ChildTooth::on_pushButton_d15_pressed() { pressTooth(QStringLiteral("d15")); }
