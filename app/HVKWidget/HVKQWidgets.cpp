/*
 * Implements thin subclasses of Qt widgets, which mostly add a signal to an event and then let the
 * base class handle it. The table does more: it takes picture drags, paints the row under the
 * pointer while the drag moves, and on a drop turns the payload and the target row into
 * SendMoveImage. It changes no patient data itself; moving the image is left to whatever is
 * connected to that signal.
 */
#include "HVKWidget/HVKQWidgets.h"

#include <QDataStream>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QStandardItemModel>

#include "Tools/MyLogger.h"

namespace {
const char kMoveImage[] = "moveImage";
const QColor kRowColour(38, 41, 48);
const QColor kHighlightColour(22, 24, 28);
}  // namespace

HVKQTableView::HVKQTableView(QWidget *parent) : QTableView(parent)
{
    setObjectName("HVKQTableView");
    resize(400, 300);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
}

// Repaints the background of every existing item, so the previous highlight needs no remembering.
// No row equals -1, so passing -1 clears the highlight. A model that is not a QStandardItemModel
// is left unpainted.
void HVKQTableView::highlightRow(int row)
{
    auto *model = qobject_cast<QStandardItemModel *>(this->model());
    if (!model)
        return;
    for (int r = 0; r < model->rowCount(); ++r) {
        for (int c = 0; c < model->columnCount(); ++c) {
            if (QStandardItem *item = model->item(r, c))
                item->setBackground(r == row ? kHighlightColour : kRowColour);
        }
    }
}

bool HVKQTableView::acceptsDrag(const QDropEvent *event)
{
    // Qt names a source only for drags that started in this program; another application's
    // drag has none, whatever it carries.
    return event->source() != nullptr && event->mimeData()->hasFormat(kMoveImage);
}

void HVKQTableView::dragEnterEvent(QDragEnterEvent *event)
{
    if (acceptsDrag(event))
        event->acceptProposedAction();
}

void HVKQTableView::dragMoveEvent(QDragMoveEvent *event)
{
    if (!acceptsDrag(event))
        return;
    event->acceptProposedAction();
    // Over empty space indexAt gives an invalid index whose row is -1, which clears the highlight.
    highlightRow(indexAt(event->pos()).row());
}

void HVKQTableView::dragLeaveEvent(QDragLeaveEvent *)
{
    highlightRow(-1);
}

void HVKQTableView::dropEvent(QDropEvent *event)
{
    if (!acceptsDrag(event)) {
        MyLogger::log_qWarning("HVKQTableView", "a drop that did not start in this program is refused", QVariant());
        highlightRow(-1);
        return;
    }
    QByteArray data = event->mimeData()->data(kMoveImage);
    QDataStream stream(&data, QIODevice::ReadOnly);
    QString srcPatientId;
    QString imageId;
    // The drag source must stream the patient id first and the image id second. A short payload
    // leaves strings empty, and the test below then sends nothing.
    stream >> srcPatientId >> imageId;
    QString dstPatientId;
    const QModelIndex index = indexAt(event->pos());
    // The target id is read from its column whichever cell of the row was hit; a drop below the
    // last row leaves it empty.
    if (index.isValid() && model())
        dstPatientId = model()->index(index.row(), kPatientIdColumn).data(Qt::DisplayRole).toString();
    if (!srcPatientId.isEmpty() && !dstPatientId.isEmpty() && !imageId.isEmpty() &&
        srcPatientId != dstPatientId)
        emit SendMoveImage(srcPatientId, dstPatientId, imageId);
    highlightRow(-1);
    event->acceptProposedAction();
}

HVKQStackedWidget::HVKQStackedWidget(QWidget *parent) : QStackedWidget(parent)
{
    setObjectName("HVKQStackedWidget");
    resize(400, 300);
}

void HVKQStackedWidget::resizeEvent(QResizeEvent *event)
{
    // Emitted before the base class handles the event, so directly connected slots run first.
    emit SendresizeEvent();
    QStackedWidget::resizeEvent(event);
}

HVKQDateEdit::HVKQDateEdit(QWidget *parent) : QDateEdit(parent)
{
    setObjectName("HVKQDateEdit");
    resize(400, 300);
}

void HVKQDateEdit::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QDateEdit::mousePressEvent(event);
}

NewQComboBox::NewQComboBox(QWidget *parent) : QComboBox(parent)
{
    setObjectName("NewQComboBox");
    resize(151, 24);
}

void NewQComboBox::mousePressEvent(QMouseEvent *event)
{
    // Sent before the base class reacts to the press, so a directly connected slot runs before the
    // list pops up.
    if (event->button() == Qt::LeftButton)
        emit clicked();
    QComboBox::mousePressEvent(event);
}

HVKQLabelClick::HVKQLabelClick(QWidget *parent) : QWidget(parent)
{
    setObjectName("HVKQLabelClick");
    resize(400, 300);
}

void HVKQLabelClick::mouseDoubleClickEvent(QMouseEvent *) {}

HVKQLineEdit::HVKQLineEdit(QWidget *parent) : QLineEdit(parent)
{
    setObjectName("HVKQLineEdit");
    resize(400, 27);
}

HVKQTextEdit::HVKQTextEdit(QWidget *parent) : QWidget(parent)
{
    setObjectName("HVKQTextEdit");
    resize(400, 300);
}

void HVKQTextEdit::focusInEvent(QFocusEvent *) {}
