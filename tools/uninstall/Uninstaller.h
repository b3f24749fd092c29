#pragma once
// The uninstaller: its first start hands over to a copy in the temporary folder, which asks,
// removes the service, the driver, the uninstall entry and the installation folder, and is
// removed after it has ended.
#include "setupframe/SetupFrame.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <thread>

namespace Ui {
class UninstallDlg;
}

namespace uninstall {

// The uninstall entry's key (the installer's too).
inline const char *kEntryKey = "Welnet_FLASH";

struct Context {
  QString installDir;
  int supplier = 0;  // 1, 2, or 0 when no service program is installed
  QString toolName;
  setupframe::OsInfo os;
};

// First start: copies the program to "UninstTmp" in the temporary folder and starts it with
// the program's own folder. True when the copy was started.
bool CopySelfToTempAndStart(const QString &selfPath);
// The copy accepts only the folder of the registered installation that holds its uninstaller.
bool AcceptedInstallDir(const QString &dir);
Context InitUninstallContext(const QString &installDir);
// Runs the removal; returns false after a box when the service or the driver tool cannot start.
bool ThreadUninstall(const Context &context);
void FinishUninstall(const Context &context);
// Starts a detached helper that removes `file` once process `pid` has ended.
bool DeleteSelf(const QString &file);
// The helper's work.
int RemoveAfterExit(qint64 pid, const QString &file);

// The dialog's result when the removal failed (its box was shown): the program ends with 1.
inline constexpr int kRemovalFailed = 2;

class UninstallDlg : public QDialog {
  Q_OBJECT
 public:
  explicit UninstallDlg(const Context &context, QWidget *parent = nullptr);
  ~UninstallDlg() override;
  // Starts the removal on a worker; the dialog keeps its event loop (the worker's boxes are shown
  // by it) and cannot be closed until removalEnded.
  void yes();
  // Shows a state without running anything (pictures of the dialog).
  void showDone();
  bool removing() const { return worker_.joinable() && !ended_; }

 signals:
  // After a failure the dialog has ended with kRemovalFailed; after a removal it shows its end.
  void removalEnded(bool removed);

 protected:
  void closeEvent(QCloseEvent *event) override;

 public slots:
  void reject() override;

 private:
  void onRemovalEnded(bool removed);

  std::unique_ptr<Ui::UninstallDlg> ui_;
  Context context_;
  std::thread worker_;
  bool ended_ = false;
};

}  // namespace uninstall
