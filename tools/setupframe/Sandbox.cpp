/*
 * Lets one folder play the part of the machine: program files, temporary files, uninstall entries
 * and system facts are folders and INI files below it. rootFromArguments finds the folder, refusal
 * judges it, and install takes it and sets g_root, on which the other functions build their paths,
 * so install must come first. confine turns a wanted path into a resolved one below the root, or
 * into an empty string that callers must treat as a refusal.
 */
#include "setupframe/Sandbox.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QThread>

#include <cstdlib>

namespace setupframe {

const char *const kUninstallValueNames[7] = {"DisplayIcon", "DisplayName",     "DisplayVersion", "InstallLocation",
                                             "Publisher",   "UninstallString", "URLInfoAbout"};

namespace {
QString g_root;  // canonical, set once at start-up

QString settingsPath() { return g_root + "/sandbox.ini"; }

// A key name is one plain file name.
bool plainKey(const QString &key) {
  return !key.isEmpty() && !key.contains('/') && !key.contains('\\') && key != "." && key != "..";
}

QString entryPath(const QString &key) { return g_root + "/registry/Uninstall/" + key + ".ini"; }

// Written into every sandbox the setup made; such a folder may be taken again.
const char kMarker[] = ".setup-sandbox";
}  // namespace

// The argument wins over the environment variable, and both of its words are removed from args. A
// "--sandbox" with nothing after it stays in args, and the variable is asked instead.
QString Sandbox::rootFromArguments(QStringList &args) {
  QString root;
  const int at = args.indexOf("--sandbox");
  if (at >= 0 && at + 1 < args.size()) {
    root = args.at(at + 1);
    args.erase(args.begin() + at, args.begin() + at + 2);
  } else if (const char *env = std::getenv("QUILLON_SETUP_SANDBOX")) {
    root = QString::fromLocal8Bit(env);
  }
  if (root.isEmpty() || !QFileInfo(root).isDir()) return QString();
  root = QFileInfo(root).canonicalFilePath();
  // Programs started from here inherit the canonical path and so find the same sandbox, whatever
  // their working folder.
  qputenv("QUILLON_SETUP_SANDBOX", root.toLocal8Bit());
  return root;
}

QString Sandbox::refusal(const QString &root) {
  const QFileInfo info(root);
  if (root.isEmpty() || !info.isDir()) return "it is not a folder";
  const QString canonical = info.canonicalFilePath();
  if (canonical.isEmpty()) return "it is not a folder";
  if (canonical == "/") return "it is the root folder";
  if (canonical == QFileInfo(QDir::homePath()).canonicalFilePath()) return "it is the home folder";
  // The marker lets a used sandbox be taken again although it is full. Hidden and system entries
  // count as content, so a folder holding only dot files is refused.
  if (!QFileInfo(canonical + "/" + kMarker).isFile() &&
      !QDir(canonical).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot).isEmpty())
    return "it is neither empty nor a sandbox the setup made";
  return QString();
}

bool Sandbox::install(const QString &root) {
  if (!refusal(root).isEmpty()) return false;
  // A folder removed since it was checked has no canonical path: nothing may then be written
  // relative to "/".
  const QString canonical = QFileInfo(root).canonicalFilePath();
  if (canonical.isEmpty() || canonical == "/") return false;
  // Written before the folders below are made: they fill the root, and without the marker the next
  // run would refuse it.
  QFile marker(canonical + "/" + kMarker);
  if (!marker.exists() && !marker.open(QIODevice::WriteOnly)) return false;
  marker.close();
  g_root = canonical;
  for (const char *dir : {"ProgramFiles", "Temp", "AppData/Roaming", "registry/Uninstall"}) QDir(g_root).mkpath(dir);
  return true;
}

bool Sandbox::installed() { return !g_root.isEmpty(); }
QString Sandbox::root() { return g_root; }

QString Sandbox::confine(const QString &path) {
  if (g_root.isEmpty() || path.isEmpty()) return QString();
  QString p = path;
  p.replace('\\', '/');
  if (!QDir::isAbsolutePath(p)) return QString();
  // Resolve the longest existing part (links included); the rest may not climb.
  QStringList rest;
  QString existing = QDir::cleanPath(p);
  for (const QString &part : QDir::fromNativeSeparators(p).split('/', Qt::SkipEmptyParts))
    if (part == "..") return QString();
  // With only /s/Temp existing, /s/Temp/a/b leaves "a" and "b" in rest and resolves /s/Temp.
  // exists() follows links and is false for a dangling one; without the isSymLink test such a link
  // would pass as a missing name, and a later write could follow it out of the root.
  while (!QFileInfo::exists(existing) && !QFileInfo(existing).isSymLink()) {
    rest.prepend(QFileInfo(existing).fileName());
    existing = QFileInfo(existing).path();
  }
  QString resolved = QFileInfo(existing).canonicalFilePath();
  if (resolved.isEmpty()) return QString();  // a dangling link
  for (const QString &part : rest) resolved += "/" + part;
  // The added slash matters: /tmp/box2 starts with /tmp/box but does not lie in it.
  if (resolved != g_root && !resolved.startsWith(g_root + "/")) return QString();
  return resolved;
}

QString Sandbox::programFiles() { return g_root + "/ProgramFiles"; }
QString Sandbox::temp() { return g_root + "/Temp"; }
QString Sandbox::appDataRoaming() { return g_root + "/AppData/Roaming"; }

bool Sandbox::isAdministrator() {
  QSettings s(settingsPath(), QSettings::IniFormat);
  return s.value("System/Administrator", 0).toInt() == 1;
}

VersionRecord Sandbox::versionRecord() {
  QSettings s(settingsPath(), QSettings::IniFormat);
  VersionRecord r;
  r.valid = s.contains("System/PlatformId") && s.contains("System/MajorVersion");
  r.platformId = s.value("System/PlatformId", 2).toInt();
  r.major = s.value("System/MajorVersion", 0).toInt();
  r.minor = s.value("System/MinorVersion", 0).toInt();
  r.productType = s.value("System/ProductType", 1).toInt();
  // Without an entry of its own the kernel version follows MajorVersion. IsWindows10OrLater looks
  // at this field, so a valid record with major 6 and kernel 10 counts as Windows 10.
  r.kernelMajor = s.value("System/KernelMajorVersion", r.major).toInt();
  r.processorArchitecture = s.value("System/ProcessorArchitecture", 0).toInt();
  return r;
}

double Sandbox::timeScale() {
  QSettings s(settingsPath(), QSettings::IniFormat);
  bool ok = false;
  const double scale = s.value("System/TimeScale", 1.0).toDouble(&ok);
  return ok && scale > 0 ? scale : 1.0;  // 0 or less would turn every wait into none
}

// A scale of 0.1 turns 500 ms into 50; fractions of a millisecond are cut off.
void Sandbox::sleepMs(int ms) { QThread::msleep(static_cast<unsigned long>(ms * timeScale())); }

bool Sandbox::writeUninstallEntry(const QString &key, const QMap<QString, QString> &values) {
  if (g_root.isEmpty() || !plainKey(key)) return false;
  QSettings s(entryPath(key), QSettings::IniFormat);
  s.setIniCodec("UTF-8");
  // Names outside the list are dropped, and a listed name missing from values is stored empty.
  for (const char *name : kUninstallValueNames) s.setValue(QString("Values/") + name, values.value(name));
  // QSettings may put off writing; syncing now lets status() report a failed write.
  s.sync();
  return s.status() == QSettings::NoError;
}

QMap<QString, QString> Sandbox::readUninstallEntry(const QString &key) {
  QMap<QString, QString> values;
  if (!uninstallEntryExists(key)) return values;
  QSettings s(entryPath(key), QSettings::IniFormat);
  s.setIniCodec("UTF-8");
  for (const char *name : kUninstallValueNames) values.insert(name, s.value(QString("Values/") + name).toString());
  return values;
}

bool Sandbox::uninstallEntryExists(const QString &key) {
  return !g_root.isEmpty() && plainKey(key) && QFileInfo(entryPath(key)).isFile();
}

bool Sandbox::removeUninstallEntry(const QString &key) {
  return uninstallEntryExists(key) && QFile::remove(entryPath(key));
}

}  // namespace setupframe
