/*
 * Runs a text cell whose look is held in six style fields, set through a property dialog and read
 * back with textCellStyle(). The context menu opens the dialog, which receives the current style
 * by one signal and returns the edited one by another; ReceiveAttributeData() stores it and tells
 * the outside. Separately, each text change passes through CheckInputText(), which cuts the text
 * back to maxLength_ characters.
 */
#include "Report/HVKTextEdit.h"

#include <QAction>
#include <QCursor>
#include <QMenu>

#include "Report/Attribute.h"

HVKTextEdit::HVKTextEdit(QWidget *parent) : QTextEdit(parent)
{
    if (objectName().isEmpty())
        setObjectName("HVKTextEdit");
    resize(400, 300);
    setContextMenuPolicy(Qt::CustomContextMenu);
    applySize();
    applyAlignment();
    connect(this, &QTextEdit::textChanged, this, &HVKTextEdit::CheckInputText);
    connect(this, &QTextEdit::selectionChanged, this, &HVKTextEdit::slot_selectionChanged);
    connect(this, &QWidget::customContextMenuRequested, this, &HVKTextEdit::on_HVKTextEdit_customContextMenuRequested);
}

Attribute *HVKTextEdit::propertyDialog() const
{
    return dialog_.data();
}

void HVKTextEdit::applySize()
{
    QFont f = font();
    // Text that is not a positive number falls back to 11: "14" gives 14 points, while "", "0" and
    // "abc" give 11.
    f.setPointSize(size_.toInt() > 0 ? size_.toInt() : 11);
    setFont(f);
}

// Any other word leaves the alignment as it was. QTextEdit applies an alignment to the current
// paragraph, or to those in the selection.
void HVKTextEdit::applyAlignment()
{
    if (alignment_ == "Left")
        setAlignment(Qt::AlignLeft);
    else if (alignment_ == "Middle")
        setAlignment(Qt::AlignCenter);
    else if (alignment_ == "Right")
        setAlignment(Qt::AlignRight);
}

void HVKTextEdit::textCellStyle(QString &size, QString &alignment, QColor &textColor, int &lineType,
                                QColor &lineColor, QColor &background) const
{
    size = size_;
    alignment = alignment_;
    textColor = textColor_;
    lineType = lineType_;
    lineColor = lineColor_;
    background = background_;
}

void HVKTextEdit::on_HVKTextEdit_customContextMenuRequested(const QPoint &)
{
    QMenu menu(this);
    QAction *property = menu.addAction(tr("Property"));
    property->setStatusTip(tr("Property"));
    connect(property, &QAction::triggered, this, &HVKTextEdit::AttributeClicked);
    QAction *remove = menu.addAction(tr("Delete"));
    remove->setStatusTip(tr("Delete"));
    connect(remove, &QAction::triggered, this, &HVKTextEdit::deleteClicked);
    menu.exec(QCursor::pos());
}

void HVKTextEdit::AttributeClicked()
{
    // At most one dialog exists at a time. Deleting the old one, or null on first use, also ends
    // its connections, so the signal below reaches only the new dialog.
    delete dialog_;
    dialog_ = new Attribute(this);
    connect(this, &HVKTextEdit::SendInitAttribute, dialog_.data(), &Attribute::ReceiveInitAttribute);
    connect(dialog_.data(), &Attribute::SendAttributeData, this, &HVKTextEdit::ReceiveAttributeData);
    dialog_->show();
    emit SendInitAttribute(size_, alignment_, textColor_, lineType_, lineColor_, background_);
}

void HVKTextEdit::deleteClicked()
{
    setText(QString());
}

void HVKTextEdit::ReceiveAttributeData(QString size, QString alignment, QColor textColor, int lineType,
                                       QColor lineColor, QColor background)
{
    // Only size and alignment act on the editor here; the colours and line type are just stored.
    // The signal comes last, so that a receiver calling textCellStyle() gets the new values.
    if (size != size_) {
        size_ = size;
        applySize();
    }
    if (alignment != alignment_) {
        alignment_ = alignment;
        applyAlignment();
    }
    textColor_ = textColor;
    lineType_ = lineType;
    lineColor_ = lineColor;
    background_ = background;
    emit SendAttributeData();
}

void HVKTextEdit::CheckInputText()
{
    if (checking_)
        return;
    QString text = toPlainText();
    const int excess = text.length() - maxLength_;
    if (excess <= 0)
        return;
    // The excess is what was typed or pasted last, just before the cursor; a longer text set
    // with the cursor near its start loses its end instead.
    int cursorPos = textCursor().position();
    // With a limit of 300, a text of 305 and the cursor at 120, characters 115 to 119 go and the
    // cursor lands at 115. With the cursor at 3, start would be -2, so the cut begins at 300
    // instead.
    int start = cursorPos - excess;
    if (start < 0)
        start = maxLength_;
    text.remove(start, excess);
    // setPlainText() emits textChanged inside this call; the flag makes that nested check return
    // at once.
    checking_ = true;
    setPlainText(text);
    checking_ = false;
    QTextCursor cursor = textCursor();
    cursor.setPosition(qMin(start, text.length()));
    setTextCursor(cursor);
}

void HVKTextEdit::slot_selectionChanged() {}

// The press is not handed to QTextEdit, so it neither moves the cursor nor starts a selection.
void HVKTextEdit::mousePressEvent(QMouseEvent *event)
{
    Q_UNUSED(event);
    emit SendHVKTextEditClicked();
}
