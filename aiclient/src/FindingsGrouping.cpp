/*
 * Turns the parallel name and position lists of an analysis into records per tooth, derives
 * display texts from them and draws the block that shows a patient's diagnosis.
 * groupFindingsByTooth() works on the raw lists, while countedDiagnosisText() works on the counts
 * held by a ToothProblemStore, so the two texts come from different sources. The widget takes its
 * data once in the constructor; after that setDiagnosis() replaces the diagnosis part and a mouse
 * press is reported through hideHover().
 */
#include "FindingsGrouping.h"

#include <QBoxLayout>
#include <QHash>
#include <QMap>
#include <QPainter>
#include <QSet>
#include <QVariant>
#include <utility>

#include "Look.h"

// For names {"Caries", "Caries", "7"} at positions {11, 11, 12} the first entry creates tooth 11,
// the second adds nothing because the text is already listed, and the third is skipped as a
// number. The result is one record for tooth 11 and, without a translation, the summary "Caries".
// Empty lists give no records and an empty summary.
ToothFindingsList groupFindingsByTooth(const QStringList &names, const QList<int> &positions, QString &summary)
{
    // The lists may differ in length: with 3 names and 2 positions the third name is ignored.
    const int n = qMin(names.size(), positions.size());
    // The sorted map returns the teeth in ascending position, whatever the order of the input.
    QMap<int, QStringList> byTooth;
    QSet<QString> texts;
    // A reply names few distinct findings: each name is read once (false: a number, no finding).
    QHash<QString, std::pair<bool, QString>> displayOf;
    for (int i = 0; i < n; ++i) {
        auto known = displayOf.constFind(names.at(i));
        if (known == displayOf.constEnd()) {
            QString text = names.at(i);
            bool isNumber = false;
            text.toInt(&isNumber, 10);
            // The three names of tooth tissue are mapped to one text before translation, so a
            // tooth with several of them lists it once.
            if (text == QLatin1String("Dentin") || text == QLatin1String("Enamel") || text == QLatin1String("Dental Pulp"))
                text = QStringLiteral("No Problem Tooth");
            known = displayOf.insert(names.at(i), {!isNumber, isNumber ? QString() : translate(QStringLiteral("Global"), text)});
        }
        // This must come before byTooth[], which creates an entry on access: a tooth that has
        // nothing but numeric names gets no record.
        if (!known->first)
            continue;
        // The reference points into displayOf and stays valid because nothing is inserted there
        // until the next round of the loop.
        const QString &display = known->second;
        QStringList &listed = byTooth[positions.at(i)];
        if (!listed.contains(display))
            listed.append(display);
        texts.insert(display);
    }
    ToothFindingsList teeth;
    for (auto it = byTooth.constBegin(); it != byTooth.constEnd(); ++it) {
        // Kind 0 is permanent, 1 is deciduous and 2 is any position that passes neither test.
        const int kind = isPermanentTooth(it.key()) ? 0 : isDeciduousTooth(it.key()) ? 1 : 2;
        teeth.push_back(std::make_shared<ToothFindings>(it.key(), kind, it.value()));
    }
    QStringList shown;
    for (const QString &text : texts) {
        if (text != QLatin1String("No Problem Tooth"))
            shown.append(text);
    }
    summary = shown.join(QStringLiteral(", "));
    return teeth;
}

QString countedDiagnosisText(const ToothProblemStore &store)
{
    // Kinds 0 and 1 are added up per problem, kind 2 is not counted. Permanent {Caries: 2} and
    // deciduous {Caries: 1, Plaque: 1} give "Caries 3,Plaque 1".
    QMap<QString, int> counts = store.problemCountsByKind(0);
    const QMap<QString, int> deciduous = store.problemCountsByKind(1);
    for (auto it = deciduous.constBegin(); it != deciduous.constEnd(); ++it)
        counts[it.key()] += it.value();
    QString text;
    for (auto it = counts.constBegin(); it != counts.constEnd(); ++it) {
        if (it.value() > 0)
            text += it.key() + ' ' + QString::number(it.value()) + ',';
    }
    // Each entry was written with a comma after it, so the last one is cut off; an empty text has
    // none to cut.
    if (text.endsWith(','))
        text.chop(1);
    return text;
}

// The comparison is exact and case-sensitive: "Male" or an empty text gives None.
SexPicture sexPictureFor(const QString &sex)
{
    if (sex == QLatin1String("male"))
        return SexPicture::Man;
    if (sex == QLatin1String("female"))
        return SexPicture::Woman;
    return SexPicture::None;
}

namespace {

void styleLabel(QLabel *label)
{
    label->setFont(appFont(20, false));
    setPanelTextColor(label);
}

// Both values go into a single arg() call, which replaces the markers in one pass, so a "%1"
// inside the diagnosis stays as it is.
QString diagnosisLabelText(const QString &text)
{
    return QStringLiteral("%1:\n\n%2").arg(translate(QStringLiteral("DiagnosisResultWidget"), QStringLiteral("Diagnosis")), text);
}

}  // namespace

QString ageText(int age)
{
    // Chinese writes the unit right after the number; other languages leave a space.
    const QString unit = translate(QStringLiteral("DiagnosisResultWidget"), QStringLiteral("Age"));
    const QString gap = currentLanguage == QLatin1String("zh_cn") ? QString() : QStringLiteral(" ");
    return QString::number(age) + gap + unit;
}

DiagnosisResultWidget::DiagnosisResultWidget(QWidget *parent, SexPicture sex, int age, const QString &name,
                                             const QString &diagnosis)
    : QWidget(parent), m_radius(scaleWidth(10))
{
    setFixedWidth(scaleWidth(450));
    setMinimumHeight(scaleHeight(200));
    m_nameLabel = new QLabel(name, this);
    m_ageLabel = new QLabel(ageText(age), this);
    m_sexLabel = new QLabel(this);
    const QString picture = sex == SexPicture::Man     ? QStringLiteral("sex_man")
                            : sex == SexPicture::Woman ? QStringLiteral("sex_woman")
                                                       : QString();
    if (!picture.isEmpty()) {
        const QPixmap pixmap(QStringLiteral(":/RightWidget/image/%1.png").arg(picture));
        // A picture that cannot be loaded leaves the label empty; the "picture" property below
        // still carries the chosen name, and an empty text for None.
        if (!pixmap.isNull())
            m_sexLabel->setPixmap(pixmap.scaled(scaleWidth(pixmap.width()), scaleHeight(pixmap.height()),
                                                Qt::KeepAspectRatio, Qt::SmoothTransformation));
    }
    m_sexLabel->setProperty("picture", picture);
    m_diagnosisLabel = new QLabel(diagnosisLabelText(diagnosis), this);
    m_diagnosisLabel->setWordWrap(true);
    m_diagnosisLabel->setAlignment(Qt::AlignTop);
    for (QLabel *label : {m_nameLabel, m_ageLabel, m_sexLabel, m_diagnosisLabel})
        styleLabel(label);

    auto *header = new QHBoxLayout;
    header->setContentsMargins(0, 0, scaleWidth(8), 0);
    header->addWidget(m_nameLabel);
    header->addStretch();
    header->addWidget(m_ageLabel);
    header->addSpacing(15);
    header->addWidget(m_sexLabel);
    header->addSpacing(15);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(header);
    layout->addWidget(m_diagnosisLabel);
    m_diagnosisLabel->adjustSize();
}

// The label is resized before the block, whose width is fixed, so that a longer wrapped text makes
// the block grow in height.
void DiagnosisResultWidget::setDiagnosis(const QString &text)
{
    m_diagnosisLabel->setText(diagnosisLabelText(text));
    m_diagnosisLabel->adjustSize();
    adjustSize();
}

// The signal goes out first; the base class then ignores the press, so Qt passes it on to the
// parent widget.
void DiagnosisResultWidget::mousePressEvent(QMouseEvent *event)
{
    emit hideHover();
    QWidget::mousePressEvent(event);
}

void DiagnosisResultWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_background);
    // The rectangle is one pixel smaller at the right and bottom so that the smoothed edge stays
    // inside the widget.
    painter.drawRoundedRect(rect().adjusted(0, 0, -1, -1), m_radius, m_radius);
}
