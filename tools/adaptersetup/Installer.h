#pragma once
// The installer's work: unpacking its own resources, extracting the setup archive, reading the
// configuration and installing the uninstaller, the driver, the service and the uninstall entry.
#include "setupframe/SetupFrame.h"

#include <QMap>
#include <QString>

#include <condition_variable>
#include <atomic>
#include <mutex>
#include <thread>

namespace adaptersetup {

// The program's string table.
QString loadString(int id);

// Rectangle "x,y,w,h" -> (left, top, right, bottom); kept when a number is outside 1..10000.
struct Rect {
  int left = 0, top = 0, right = 0, bottom = 0;
};
Rect parseRect(const QString &text, Rect previous);
// Colour "a,r,g,b" -> 0xAARRGGBB; a missing string gives 0xFF000000.
uint32_t parseColour(const QString &text);

// An INI file read as the system's profile functions do: "##" comment lines, values trimmed,
// every double quote removed, at most 259 characters.
class ProfileFile {
 public:
  explicit ProfileFile(const QString &path);
  QString value(const QString &section, const QString &key) const;
  int intValue(const QString &section, const QString &key, int fallback) const;

 private:
  QMap<QString, QMap<QString, QString>> sections_;  // lower-case names
};

// What the window shows; the installer calls it from its worker threads.
class SetupView {
 public:
  virtual ~SetupView() = default;
  virtual void SetProgress(bool finished, int percent) = 0;
  // Handled on the window's thread while the caller waits.
  virtual void setupEnd() = 0;
  virtual void setupAbort() = 0;
};

// The resources of type "SETUPFILES" written into the unpack folder.
class UnPackFromRes {
 public:
  bool InitResource();  // the resources are in the program
  bool SetOutDir(const QString &dir);
  bool UnPack();
  bool GetResourceList();
  bool UnPackFromList();

 private:
  struct Entry {
    int resourceId;
    int nameId;
    QString outPath;
  };
  QString outDir_;
  QList<Entry> list_;
  bool initialised_ = false;
  bool folderSet_ = false;
};

class Installer {
 public:
  explicit Installer(SetupView &view, const setupframe::OsInfo &os);
  ~Installer();  // waits for the worker and the driver thread

  // Folders below the sandbox's roaming application-data folder, as the window sets them.
  void setFolders(const QString &programFiles, const QString &unpackDir);
  QString unpackDir() const { return unpackDir_; }
  QString targetDir() const { return targetDir_; }

  void start();           // ThreadAdapterSetup on a new thread
  int wait();             // the worker's exit code
  int ThreadAdapterSetup();
  // The worker's steps after the archive has been extracted.
  int continueAfterExtract();

  bool ExtractArchive();
  bool ReadConfigFromIni();
  bool copyFiles();
  bool installAutoService();
  bool createShoutCut();
  bool delTempFile();
  int ThreadSetupDriver();

 private:
  void fail();
  // Runs the driver tool and waits for it; true only when it ended with 0.
  bool runDriverTool(const QStringList &arguments, const QString &workingDir);
  bool startDriverThread();
  // Waits up to `ms` times the sandbox's time scale for the driver thread; true when it has ended.
  bool waitDriver(int ms);
  void progress(int percent, bool finished = false) { view_.SetProgress(finished, percent); }

  SetupView &view_;
  setupframe::OsInfo os_;
  QString programFiles_, unpackDir_, targetDir_;
  int supplier_ = 0;
  bool whql_ = true;
  QString serviceSource_, uninstallSource_, toolSource_, toolName_, toolPath_, driverPackage_;

  std::thread worker_;
  int workerResult_ = -1;
  std::atomic<bool> workerEnded_{true};
  std::thread driver_;
  std::mutex driverMutex_;
  std::condition_variable driverDone_;
  bool driverEnded_ = false;
  int driverResult_ = 0;
};

}  // namespace adaptersetup
