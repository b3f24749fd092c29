/*
 * Shows the setup's progress and runs the installer behind it. The constructor reads texts,
 * colours and rectangles from the string table; initialise() then prepares the folders, unpacks
 * the resources and starts the worker. From then on two threads share status_ and percent_ under
 * mutex_: the worker writes them through SetProgress and paintEvent reads them. The end of the
 * setup comes back through setupEnd or setupAbort, which close the window on its own thread while
 * the worker waits.
 */
#include "SetupWindow.h"

#include "ui_AboutDlg.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDir>
#include <QFontDatabase>
#include <QIcon>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QThread>

#include <cstdlib>

using namespace setupframe;

// The pictures live in this static library's resources.
static void initSetupResources() { Q_INIT_RESOURCE(adaptersetup); }

namespace adaptersetup {

namespace {
const char *const kBusy = "无线网卡正在初始化，请稍后……";
const char *const kDone = "初始化已完成，请使用！";

// fromRgba keeps the top byte as alpha; the QColor constructor that takes a QRgb would ignore it.
QColor argb(uint32_t v) { return QColor::fromRgba(v); }

// A capsule over (x, y, w, h): ends rounded with half the width and height, both the smaller
// one when they differ by more than 10 pixels.
void fillCapsule(QPainter &p, qreal x, qreal y, qreal w, qreal h, const QColor &colour) {
  // At 0 percent the fill has no width, so only the track is seen.
  if (w <= 0 || h <= 0) return;
  qreal rx = w / 2, ry = h / 2;
  // A 368 by 10 bar has halves of 184 and 5, so both become 5 and the ends are half circles.
  // Filled to 5 percent it is 18.4 wide: 9.2 and 5 are close enough to stay, and the shape is an
  // ellipse.
  if (std::abs(rx - ry) > 10) rx = ry = std::min(rx, ry);
  QPainterPath path;
  path.moveTo(x + rx, y);
  path.lineTo(x + w - rx, y);
  // Angles count anticlockwise from three o'clock, so 90 with a sweep of -90 runs clockwise from
  // the top to the right side. The outline goes round clockwise from the top left.
  path.arcTo(x + w - 2 * rx, y, 2 * rx, 2 * ry, 90, -90);
  path.lineTo(x + w, y + h - ry);
  path.arcTo(x + w - 2 * rx, y + h - 2 * ry, 2 * rx, 2 * ry, 0, -90);
  path.lineTo(x + rx, y + h);
  path.arcTo(x, y + h - 2 * ry, 2 * rx, 2 * ry, 270, -90);
  path.lineTo(x, y + ry);
  path.arcTo(x, y, 2 * rx, 2 * ry, 180, -90);
  path.closeSubpath();
  p.setRenderHint(QPainter::Antialiasing, true);
  p.fillPath(path, colour);
}

QFont setupFont(bool bold) {
  QFont font(QFontDatabase().families().contains("微软雅黑") ? "微软雅黑" : "sans-serif");
  font.setStyleHint(QFont::SansSerif);
  // Sized in pixels because the text rectangles are in pixels too.
  font.setPixelSize(14);
  font.setBold(bold);
  return font;
}
}  // namespace

SetupWindow::SetupWindow(const OsInfo &os, QWidget *parent) : QWidget(parent), os_(os) {
  // Must come before the first ":/adaptersetup" path, or the icon and the picture would not be
  // found.
  initSetupResources();
  setWindowFlags(Qt::FramelessWindowHint | Qt::Window);
  setAttribute(Qt::WA_TranslucentBackground);
  setWindowTitle(loadString(114));
  setWindowIcon(QIcon(":/adaptersetup/128"));
  background_ = QImage(":/adaptersetup/129");
  setFixedSize(background_.isNull() ? QSize(424, 300) : background_.size());
  textColour_ = parseColour(loadString(109));
  trackColour_ = parseColour(loadString(110));
  fillColour_ = parseColour(loadString(111));
  // The previous value is still all zero here, so an unusable string leaves an empty rectangle,
  // for which paintEvent draws nothing.
  progressRect_ = parseRect(loadString(106), progressRect_);
  statusRect_ = parseRect(loadString(107), statusRect_);
  percentRect_ = parseRect(loadString(108), percentRect_);
  status_ = kBusy;

  menu_ = new QMenu(this);
  const QString about = loadString(101);
  if (!about.isEmpty()) connect(menu_->addAction(about), &QAction::triggered, this, &SetupWindow::showAbout);
  connect(new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Space), this), &QShortcut::activated, this,
          [this] { menu_->exec(mapToGlobal(QPoint(0, 0))); });
}

SetupWindow::~SetupWindow() = default;

bool SetupWindow::initialise() {
  const QString appData = Sandbox::appDataRoaming();
  const QString unpackDir = appData + "/" + loadString(102);
  const QString logDir = appData + "/InstallLog";
  WriteLogLine("OnInitDialog>>Program files is %s", qUtf8Printable(Sandbox::programFiles()));
  WriteLogLine("gUnPackDirPath = %s", qUtf8Printable(unpackDir));
  if (!QFileInfo(unpackDir).isDir()) {
    WriteLogLine("dir is invalid\n");
    QDir().mkdir(Sandbox::confine(unpackDir));
  }
  WriteLogLine("{OnInitDialog} UnPackDirPath is %s", qUtf8Printable(unpackDir));
  if (!QFileInfo(logDir).isDir()) {
    WriteLogLine("log dir is invalid\n");
    QDir().mkdir(Sandbox::confine(logDir));
  }
  WriteLogLine("{OnInitDialog} gLogDir is %s", qUtf8Printable(logDir));
  // Set only once the folder for the log has been dealt with.
  setLogPath(logDir + "/Install.log");
  WriteLogLine("{OnInitDialog} gLogPath is %s", qUtf8Printable(logPath()));

  // Each failure from here on returns before installer_ exists, so no worker is left running.
  if (!unpack_.InitResource()) {
    WriteLogLine("unPack.InitResouse error！ ");
    return false;
  }
  if (!unpack_.SetOutDir(unpackDir)) {
    WriteLogLine("unPack.SetOutDir error！ ");
    return false;
  }
  if (!unpack_.UnPack()) {
    WriteLogLine("unPack.UnPack！ ");
    return false;
  }
  installer_ = std::make_unique<Installer>(*this, os_);
  installer_->setFolders(Sandbox::programFiles(), unpackDir);
  // Comes last: the worker may report to this window at once and needs the folders set and the
  // resources unpacked.
  installer_->start();
  return true;
}

// Blocks until the worker has ended; 0 when none was ever made.
int SetupWindow::installerResult() { return installer_ ? installer_->wait() : 0; }

void SetupWindow::SetProgress(bool finished, int percent) {
  {
    QMutexLocker lock(&mutex_);
    status_ = finished ? kDone : kBusy;
    // A percentage outside 0 to 100, such as -1, changes the status text alone and keeps the bar
    // where it is.
    if (percent >= 0 && percent <= 100) percent_ = percent;
  }
  // Widgets may be touched only on their own thread, so the repaint is queued and the worker goes
  // on without waiting.
  QMetaObject::invokeMethod(this, qOverload<>(&QWidget::update), Qt::QueuedConnection);
}

int SetupWindow::percent() const {
  QMutexLocker lock(&mutex_);
  return percent_;
}

QString SetupWindow::statusText() const {
  QMutexLocker lock(&mutex_);
  return status_;
}

// Returns only after fn has run. On the window's own thread fn is called directly, since a
// blocking queued call to the same thread would deadlock.
void SetupWindow::runOnWindowThread(const std::function<void()> &fn) {
  if (QThread::currentThread() == thread()) fn();
  else QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
}

void SetupWindow::setupEnd() {
  runOnWindowThread([this] { onSetupEnd(); });
}

void SetupWindow::setupAbort() {
  runOnWindowThread([this] { close(); });
}

void SetupWindow::onSetupEnd() {
  WriteLogLine("{EventSetupEnd}EventSetupEnd start \n");
  Sandbox::sleepMs(1000);
  close();
  WriteLogLine("{EventSetupEnd}EventSetupEnd end  \n");
}

void SetupWindow::paintEvent(QPaintEvent *) {
  int percent;
  QString status;
  {
    // Both values are copied under one lock so that text and number belong together, and the lock
    // is not held during the slow drawing.
    QMutexLocker lock(&mutex_);
    percent = percent_;
    status = status_;
  }
  QPainter p(this);
  // Source mode overwrites the old pixels with transparency; blending a transparent colour over
  // them would change nothing.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(rect(), Qt::transparent);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.setOpacity(254.0 / 255.0);
  if (!background_.isNull()) p.drawImage(QRect(QPoint(0, 0), background_.size()), background_);
  const Rect &r = progressRect_;
  const qreal w = r.right - r.left, h = r.bottom - r.top;
  fillCapsule(p, r.left, r.top, w, h, argb(trackColour_));
  fillCapsule(p, r.left, r.top, w * percent * 0.01, h, argb(fillColour_));
  p.setPen(argb(textColour_));
  p.setFont(setupFont(true));
  // A QRect made of two points includes the second one, hence the -1: left 28 and right 328 give a
  // last column of 327 and a width of 300.
  const QRect statusRect(QPoint(statusRect_.left, statusRect_.top), QPoint(statusRect_.right - 1, statusRect_.bottom - 1));
  if (statusRect_.right > statusRect_.left) p.drawText(statusRect, Qt::AlignLeft | Qt::AlignTop, status);
  p.setFont(setupFont(false));
  const QRect percentRect(QPoint(percentRect_.left, percentRect_.top),
                          QPoint(percentRect_.right - 1, percentRect_.bottom - 1));
  if (percentRect_.right > percentRect_.left)
    p.drawText(percentRect, Qt::AlignLeft | Qt::AlignTop, QString::asprintf("%d%%", percent));
}

void SetupWindow::mousePressEvent(QMouseEvent *event) {
  // Keeps the cursor's distance from the frame's corner. Pressed at (130,120) on a window at
  // (100,100) it is (30,20); a cursor at (150,125) then moves the window to (120,105).
  if (event->buttons() == Qt::LeftButton) dragOffset_ = event->globalPos() - frameGeometry().topLeft();
  QWidget::mousePressEvent(event);
}

void SetupWindow::mouseMoveEvent(QMouseEvent *event) {
  if (event->buttons() == Qt::LeftButton && rect().contains(event->pos())) move(event->globalPos() - dragOffset_);
  QWidget::mouseMoveEvent(event);
}

void SetupWindow::contextMenuEvent(QContextMenuEvent *event) {
  if (!menu_->isEmpty()) menu_->exec(event->globalPos());
}

void SetupWindow::showAbout() {
  QDialog about(this);
  Ui::AboutDlg ui;
  ui.setupUi(&about);
  // The box lives on the stack; the QPointer turns null when it is destroyed, so closeEvent finds
  // it only while it is open. exec() keeps handling events, so the setup can end meanwhile.
  about_ = &about;
  about.exec();
}

void SetupWindow::closeEvent(QCloseEvent *event) {
  // The menu and the box go with the window when the setup ends.
  menu_->close();
  // Ends the exec() in showAbout, which otherwise would go on waiting for the user.
  if (about_) about_->reject();
  QWidget::closeEvent(event);
}

}  // namespace adaptersetup
