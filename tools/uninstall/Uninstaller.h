#pragma once
// The uninstaller: its first start hands over to a copy in the temporary folder, which asks,
// removes the service, the driver, the uninstall entry and the installation folder, and is
// removed after it has ended.
#include "setupframe/SetupFrame.h"

#include <QDialog>
#include <QString>

#include <memory>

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

class UninstallDlg : public QDialog {
  Q_OBJECT
 public:
  explicit UninstallDlg(const Context &context, QWidget *parent = nullptr);
  ~UninstallDlg() override;
  void yes();
  // Shows a state without running anything (pictures of the dialog).
  void showDone();

 private:
  std::unique_ptr<Ui::UninstallDlg> ui_;
  Context context_;
};

}  // namespace uninstall
