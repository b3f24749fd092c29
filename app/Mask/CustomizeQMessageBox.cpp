#include "Mask/CustomizeQMessageBox.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QScreen>
#include <QPointer>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <quillon/platform/TopLevelWindows.h>

#include "Tools/FramelessHelper.h"
#include "ui_CustomizeQMessageBox.h"

namespace {
const int commandTypeId = qRegisterMetaType<TCPCliSendCommand>("TCPCliSendCommand");

// Centres its window each time the program shows it (not when the window system shows it again).
// A window manager that frames the window can report it back at the corner of its frame (0, 0)
// although it stands where it was put; the widget would then believe that, and a drag would make
// it jump. Until the user takes the window, such a report is answered by putting it there again.
class CentreOnShow : public QObject
{
public:
    explicit CentreOnShow(QWidget *window) : QObject(window), window(window) {}

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != window) {
            // The window it is over, placed or moved by the window system after the box was shown
            // (a box raised as its window appears): centred on it again until the user takes it.
            if (watched == followed && watching &&
                (event->type() == QEvent::Move || event->type() == QEvent::Resize))
                QTimer::singleShot(0, this, [this] {
                    if (!watching)
                        return;
                    placedAt = centre(window);
                    // Placed before its window moved, the box gets no move of its own to answer.
                    if (window->isVisible() && window->pos() != placedAt && corrections < kMostCorrections) {
                        ++corrections;
                        place(window, placedAt);
                    }
                });
            return false;
        }
        switch (event->type()) {
        case QEvent::Show:
            if (!event->spontaneous()) {
                placedAt = centre(window);
                corrections = 0;
                watching = true;
                follow(ownerOf(window));
            }
            break;
        case QEvent::Move:
            if (watching && window->pos() != placedAt && QGuiApplication::mouseButtons() == Qt::NoButton &&
                corrections < kMostCorrections) {
                ++corrections;
                QTimer::singleShot(0, this, [this] {
                    if (watching)
                        place(window, placedAt);
                });
            }
            break;
        case QEvent::MouseButtonPress:
        case QEvent::NonClientAreaMouseButtonPress:
        case QEvent::Hide:
            watching = false;
            break;
        default:
            break;
        }
        return false;
    }

    static QWidget *ownerOf(QWidget *window)
    {
        QWidget *owner = window->parentWidget() ? window->parentWidget()->window() : QApplication::activeWindow();
        return owner == window || (owner && !owner->isVisible()) ? nullptr : owner;
    }

    void follow(QWidget *owner)
    {
        if (owner == followed)
            return;
        if (followed)
            followed->removeEventFilter(this);
        followed = owner;
        if (owner)
            owner->installEventFilter(this);
    }

    static QPoint centre(QWidget *window)
    {
        QWidget *owner = ownerOf(window);
        QScreen *screen = owner ? owner->screen() : window->screen();
        if (!screen)
            screen = QGuiApplication::primaryScreen();
        if (!screen)
            return window->pos();
        const QRect available = screen->availableGeometry();
        const QPoint corner = CustomizeQMessageBox::centredCorner(window->frameGeometry().size(),
                                                                  owner ? owner->frameGeometry() : available, available);
        place(window, corner);
        return corner;
    }

    static void place(QWidget *window, const QPoint &corner)
    {
        window->move(corner);
        // The native window exists already: the position must reach the window system as one
        // the program chose, not as a hint the manager may replace.
        if (QWindow *native = window->windowHandle())
            native->setFramePosition(corner);
    }

private:
    static constexpr int kMostCorrections = 3;
    QWidget *window;
    QPointer<QWidget> followed;  // the window it is centred on
    QPoint placedAt;
    int corrections = 0;
    bool watching = false;
};
}  // namespace

void CustomizeQMessageBox::centreWhenShown(QWidget *window)
{
    static const char *const kCentred = "centredWhenShown";
    if (!window || window->property(kCentred).toBool())
        return;
    window->setProperty(kCentred, true);
    window->installEventFilter(new CentreOnShow(window));
}

QPoint CustomizeQMessageBox::centredCorner(const QSize &size, const QRect &area, const QRect &screen)
{
    QPoint corner = area.topLeft() + QPoint((area.width() - size.width()) / 2, (area.height() - size.height()) / 2);
    if (screen.isValid()) {
        // A window larger than the screen keeps its top-left corner on it.
        corner.setX(std::max(screen.left(), std::min(corner.x(), screen.right() + 1 - size.width())));
        corner.setY(std::max(screen.top(), std::min(corner.y(), screen.bottom() + 1 - size.height())));
    }
    return corner;
}

QWidget *CustomizeQMessageBox::shownOwner(QWidget *parent, const QWidget *box)
{
    const auto usable = [box](QWidget *w) {
        return w && w != box && w->isVisible() && w->windowType() != Qt::ToolTip &&
               w->windowType() != Qt::Popup && w->windowType() != Qt::Desktop;
    };
    if (parent && usable(parent->window()))
        return parent->window();
    if (QWidget *modal = QApplication::activeModalWidget(); usable(modal))
        return modal;
    for (QWidget *w = parent ? parent->parentWidget() : nullptr; w; w = w->parentWidget())
        if (usable(w->window()))
            return w->window();
    if (QWidget *active = QApplication::activeWindow(); usable(active))
        return active;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (usable(w))
            return w;
    return nullptr;
}

namespace {
// A window of its own kept on top (the lost-server box) covers the box of a shown window below it:
// while it is shown the box belongs to it for the window manager, which keeps the box above it, and
// to its own window again once it goes. Qt's owner, and so what the box holds, stays as it is.
void keepAboveWindowOnTop(CustomizeQMessageBox *box)
{
    // A box of a withdrawn window (the main window while the server is away) waits with it.
    const QWidget *owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !box->windowHandle() || !owner ||
        !owner->isVisible())
        return;
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (w == box || !w->isVisible() || !(w->windowFlags() & Qt::WindowStaysOnTopHint) || !w->windowHandle() ||
            w->isAncestorOf(box) || qobject_cast<CustomizeQMessageBox *>(w))
            continue;
        if (!quillon::platform::setTransientOwner(box->winId(), w->winId()))
            return;
        box->raise();
        QObject::connect(w->windowHandle(), &QWindow::visibleChanged, box, [box](bool shown) {
            QWindow *owner = box->windowHandle() ? box->windowHandle()->transientParent() : nullptr;
            if (!shown && owner && box->isVisible())
                quillon::platform::setTransientOwner(box->winId(), owner->winId());
        });
        return;
    }
}
}  // namespace

void CustomizeQMessageBox::liftOpenBoxes()
{
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *box = qobject_cast<CustomizeQMessageBox *>(w); box && box->isVisible())
            keepAboveWindowOnTop(box);
}

// A box over a hidden window is drawn where nobody sees it and, modal to that window's chain,
// blocks the program unseen: it shows over the window the user is in instead.
void CustomizeQMessageBox::setVisible(bool visible)
{
    if (visible && !isVisible() && parentWidget() && !parentWidget()->window()->isVisible()) {
        if (QWidget *owner = shownOwner(parentWidget(), this); owner && owner != parentWidget())
            setParent(owner, windowFlags());
    }
    QDialog::setVisible(visible);
    if (visible)
        keepAboveWindowOnTop(this);
}

CustomizeQMessageBox::CustomizeQMessageBox(QWidget *parent, QString titleText, QString message,
                                           int mode, QString sourceName, TCPCliSendCommand cmd)
    : QDialog(parent), ui(new Ui::CustomizeQMessageBox), buttonMode(mode), command(cmd), source(sourceName),
      title(titleText)
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowModality(Qt::WindowModal);

    helper = FramelessHelper::attachDialog(this, ui->widget_title->height(), this);

    if (title == "Error")
        title = tr("Tips");
    ui->label->setText(title);
    setWindowTitle(title);
    ui->label_text->setText(message);
    fitText();

    ui->pushButton_yes->show();
    if (buttonMode == 0) {
        ui->pushButton_no->hide();
    } else if (buttonMode == 1) {
        ui->pushButton_no->show();
    } else if (buttonMode == 2) {
        ui->pushButton_no->show();
        ui->pushButton_yes->setEnabled(false);
        savedYesText = ui->pushButton_yes->text().trimmed();
        ui->pushButton_yes->setText(savedYesText + "(" + QString::number(remaining) + "s)");
        timer = new QTimer(this);
        timer->setInterval(1000);
        connect(timer, &QTimer::timeout, this, &CustomizeQMessageBox::TimerTimeOut);
        timer->start();
    }
    ui->label_image->setProperty("notice", buttonMode == 0);
}

// A text longer than the form's lines makes the box taller (up to the screen), never cut.
void CustomizeQMessageBox::fitText()
{
    QLabel *text = ui->label_text;
    text->ensurePolished();
    int grow = text->heightForWidth(text->width()) - text->height();
    if (const QScreen *shown = screen())
        grow = std::min(grow, shown->availableGeometry().height() - height());
    if (grow <= 0)
        return;
    text->resize(text->width(), text->height() + grow);
    ui->widget_process->resize(ui->widget_process->width(), ui->widget_process->height() + grow);
    ui->widget_report->resize(ui->widget_report->width(), ui->widget_report->height() + grow);
    ui->widget_button->move(ui->widget_button->x(), ui->widget_button->y() + grow);
    resize(width(), height() + grow);
}

CustomizeQMessageBox::~CustomizeQMessageBox()
{
    if (timer) {
        timer->stop();
        delete timer;
    }
    delete ui;
}

void CustomizeQMessageBox::setConfirmText(const QString &text)
{
    if (!timer)
        ui->pushButton_yes->setText(text);
}

void CustomizeQMessageBox::setDefaultButton(QMessageBox::StandardButton button)
{
    const bool no = button == QMessageBox::No;
    ui->pushButton_yes->setAutoDefault(false);
    ui->pushButton_no->setAutoDefault(false);
    ui->pushButton_yes->setDefault(!no);
    ui->pushButton_no->setDefault(no);
}

void CustomizeQMessageBox::TimerTimeOut()
{
    remaining -= 1;
    ui->pushButton_yes->setText(savedYesText + "(" + QString::number(remaining) + "s)");
    if (remaining <= 0) {
        ui->pushButton_yes->setEnabled(true);
        ui->pushButton_yes->setText(savedYesText);
        if (timer)
            timer->stop();
    }
}

void CustomizeQMessageBox::answer(const QString &result)
{
    if (buttonMode != 0)
        emit SendResult(result, source, command);
    close();
}

void CustomizeQMessageBox::on_pushButton_yes_clicked()
{
    answer("Yes");
}

void CustomizeQMessageBox::on_pushButton_no_clicked()
{
    answer("No");
}

void CustomizeQMessageBox::on_pushButton_close_clicked()
{
    if (closeAsEscape)
        reject();
    else
        answer("No");
}
