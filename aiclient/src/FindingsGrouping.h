#pragma once
// Findings grouped per tooth, the diagnosis texts and the block that shows them.
#include <QLabel>
#include <QWidget>

#include "ToothProblemStore.h"

// One record per position of the first min(names, positions) findings; summary receives
// the distinct finding texts (without "No Problem Tooth") joined with ", ".
// Findings whose name reads as a number are listed on no tooth; positions stays as it is.
ToothFindingsList groupFindingsByTooth(const QStringList &names, const QList<int> &positions, QString &summary);

// "text count" per problem of the permanent and deciduous records, ascending, joined by ",".
QString countedDiagnosisText(const ToothProblemStore &store);

// The age with its unit in the current language ("42 years", "42岁").
QString ageText(int age);

// Picture of the patient's sex: only the texts "male" and "female" have one.
enum class SexPicture { None, Man, Woman };
SexPicture sexPictureFor(const QString &sex);

class DiagnosisResultWidget : public QWidget
{
    Q_OBJECT
public:
    DiagnosisResultWidget(QWidget *parent, SexPicture sex, int age, const QString &name, const QString &diagnosis);
    void setDiagnosis(const QString &text);

    QLabel *nameLabel() const { return m_nameLabel; }
    QLabel *ageLabel() const { return m_ageLabel; }
    QLabel *sexLabel() const { return m_sexLabel; }
    QLabel *diagnosisLabel() const { return m_diagnosisLabel; }

signals:
    void hideHover();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    int m_radius;
    QColor m_background{46, 50, 58};
    QLabel *m_nameLabel;
    QLabel *m_ageLabel;
    QLabel *m_sexLabel;
    QLabel *m_diagnosisLabel;
};
