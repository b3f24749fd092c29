/*
 * Builds a layout window from the table compiled into the library and works out slot numbers and
 * the next slot. setupUi() prepares the form, then passes a FormBuilder to the table's build
 * function, which creates the slots through slot(). The names given there, such as "pos12", are
 * what slotNumber() reads back as 12.
 */
#include "LayoutCommon.h"

#include "fmshowimage.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QWidget>

namespace tavlo {

QString shownTitle(const QString &title)
{
    const QByteArray source = title.toUtf8();
    return QCoreApplication::translate("FullMouthLayout", source.constData());
}

int slotNumber(const QString &slotName)
{
    const QStringList parts = slotName.split(QLatin1Char('s'), Qt::KeepEmptyParts, Qt::CaseSensitive);
    if (parts.size() < 2)
        return 0;
    bool ok = false;
    const int n = parts.at(1).toInt(&ok, 10);
    return ok ? n : 0;
}

int nextSlot(const QMap<int, int> &captureOrder, int slotCount, int n)
{
    if (!captureOrder.isEmpty()) {
        // Step 0 stands for a slot without a step. With steps 1, 2, 3 for slots 1, 4, 7, slot 4
        // leads to 7, and slot 7 or an unlisted slot to 1.
        const int step = captureOrder.key(n, 0);
        const int next = step != 0 && captureOrder.contains(step + 1) ? step + 1 : captureOrder.firstKey();
        return captureOrder.value(next);
    }
    return n + 1 <= slotCount ? n + 1 : 1;
}

void LayoutForm::setupUi(QWidget *form)
{
    const LayoutTable &table = layoutTable();
    const QString className = QStringLiteral("FM%1").arg(table.number);
    // The table's style sheet selects by this name, so a form named otherwise beforehand misses
    // the background.
    if (form->objectName().isEmpty())
        form->setObjectName(className);
    form->resize(999, 654);
    form->setMinimumSize(999, 654);
    form->setStyleSheet(table.styleSheet);

    FormBuilder builder(form);
    table.build(builder);
    // In order of creation, which need not be slot order.
    slotWidgets = builder.created;

    form->setWindowTitle(QStringLiteral("Form"));
    // Finds children by object name, so it must follow build().
    QMetaObject::connectSlotsByName(form);
}

FMShowImage *FormBuilder::slot(int n)
{
    auto *w = new FMShowImage(m_form);
    w->setObjectName(QStringLiteral("pos%1").arg(n));
    created.append(w);
    return w;
}

QWidget *FormBuilder::gap(int minWidth, int minHeight, int maxWidth)
{
    auto *w = new QWidget(m_form);
    w->setMinimumSize(minWidth, minHeight);
    if (maxWidth > 0)
        w->setMaximumWidth(maxWidth);
    return w;
}

}  // namespace tavlo
