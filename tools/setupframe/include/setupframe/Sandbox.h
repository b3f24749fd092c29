#pragma once
// The installation system the setup programs work on: a sandbox folder standing for the
// Windows machine. Every path they write, delete or start lies below its root.
//
//   <root>/ProgramFiles/          the program-files folder
//   <root>/Temp/                  the temporary folder
//   <root>/AppData/Roaming/       the user's roaming application-data folder
//   <root>/registry/Uninstall/    the list of installed programs, one INI file per key
//   <root>/.setup-sandbox         the marker of a sandbox the setup made
//   <root>/sandbox.ini            [System] Administrator, PlatformId, MajorVersion, MinorVersion,
//                                 ProductType, KernelMajorVersion, ProcessorArchitecture, TimeScale
#include <QMap>
#include <QString>
#include <QStringList>

namespace setupframe {

// The version facts the system reports.
struct VersionRecord {
  bool valid = false;  // false: the version query fails
  int platformId = 2;
  int major = 0;
  int minor = 0;
  int productType = 1;
  int kernelMajor = 0;
  int processorArchitecture = 0;
};

// The seven values of an entry in the list of installed programs, in their written order.
extern const char *const kUninstallValueNames[7];

class Sandbox {
 public:
  // The root from "--sandbox DIR" in args (removed from the list) or QUILLON_SETUP_SANDBOX.
  // Empty when neither names an existing folder. The choice is exported to started programs.
  static QString rootFromArguments(QStringList &args);

  // Why `root` cannot be a sandbox, empty when it can: it must be an empty folder or one the
  // setup made before (it carries the setup's marker file), never "/" or the home folder.
  static QString refusal(const QString &root);
  // Makes `root` the process-wide sandbox (writing the marker); false when it is refused.
  static bool install(const QString &root);
  static bool installed();
  static QString root();

  // `path` resolved (links included, '\' taken as '/'), or empty unless it lies below the root.
  static QString confine(const QString &path);

  static QString programFiles();
  static QString temp();
  static QString appDataRoaming();

  static bool isAdministrator();
  static VersionRecord versionRecord();
  // Multiplies the fixed waits of the setup flows (1 when unset, 0 or negative).
  static double timeScale();
  static void sleepMs(int ms);

  // The list of installed programs.
  static bool writeUninstallEntry(const QString &key, const QMap<QString, QString> &values);
  static QMap<QString, QString> readUninstallEntry(const QString &key);  // empty when absent
  static bool uninstallEntryExists(const QString &key);
  static bool removeUninstallEntry(const QString &key);
};

}  // namespace setupframe
