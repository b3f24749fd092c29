#pragma once
// The installer's only window: a frameless translucent picture with a status line, a capsule
// progress bar and the percentage, dragged by pressing anywhere on it. Its window menu (right
// click or Alt+Space, as the frameless window has no title bar) offers the about box.
#include "Installer.h"

#include <QDialog>
#include <QImage>
#include <QMenu>
#include <QMutex>
#include <QPoint>
#include <QPointer>
#include <QWidget>

#include <memory>

namespace adaptersetup {

class SetupWindow : public QWidget, public SetupView {
  Q_OBJECT
 public:
  explicit SetupWindow(const setupframe::OsInfo &os, QWidget *parent = nullptr);
  ~SetupWindow() override;

  // Folders, log, resources, then the worker. False when the program must end at once.
  bool initialise();
  int installerResult();

  // SetupView (any thread)
  void SetProgress(bool finished, int percent) override;
  void setupEnd() override;
  void setupAbort() override;

  int percent() const;
  QString statusText() const;

  QMenu *windowMenu() const { return menu_; }
  // The about box, modal over the window.
  void showAbout();

 protected:
  void paintEvent(QPaintEvent *) override;
  void mousePressEvent(QMouseEvent *) override;
  void mouseMoveEvent(QMouseEvent *) override;
  void contextMenuEvent(QContextMenuEvent *) override;
  void closeEvent(QCloseEvent *) override;

 private:
  void onSetupEnd();
  void runOnWindowThread(const std::function<void()> &fn);

  setupframe::OsInfo os_;
  QImage background_;
  Rect progressRect_, statusRect_, percentRect_;
  uint32_t textColour_ = 0xFF000000u, trackColour_ = 0xFF000000u, fillColour_ = 0xFF000000u;
  mutable QMutex mutex_;
  int percent_ = 0;
  QString status_;
  QPoint dragOffset_;
  QMenu *menu_ = nullptr;
  QPointer<QDialog> about_;
  UnPackFromRes unpack_;
  std::unique_ptr<Installer> installer_;
};

}  // namespace adaptersetup
