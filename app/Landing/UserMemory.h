#pragma once
// The users remembered on this workstation ("/Config/Users.json" under the data root) and
// the rules that merge them with the server's staff list.
#include <QList>
#include <QString>
#include <vector>

#include "Records/Doctor.h"

struct DocEntry {
    QString guid;         // "guid": the server user's id
    QString remember;     // "flag": "1" fill in the password
    QString autoLanding;  // "autoLanding": "1" log in automatically
    QString name;         // "name"
    QString lastLogin;    // "lastLogin": "1" the last user, "0" others, "" never logged in
};

namespace UserMemory {

QString filePath();
// Reads the file; false (and no entries) when it is missing, unreadable or not JSON.
bool read(QList<DocEntry> &docs);
// Hands the entries as an indented array to the file's background writer, which puts it down
// whole or not at all (a failure told by its failure handler); read() finds them at once. Nothing
// when docs is empty. *error stays empty: kept for callers that tell a failure of their own.
bool write(const QList<DocEntry> &docs, QString *error = nullptr);
// Forgets every remembered user: an empty file handed to the same writer, after (and in place of)
// any write still pending, so that no older list comes back once it is down.
void clear();

// Adds an entry for every server user not yet remembered: remember "1" only when the
// user's password equals defaultPassword. Returns the row of the last user, or -1.
int mergeServerUsers(QList<DocEntry> &docs, const std::vector<Doctor> &doctors, const QString &defaultPassword);
// The first remembered entry of a server user (matching guid and name), or nullptr.
const DocEntry *entryFor(const QList<DocEntry> &docs, const Doctor &doctor);
// After a login of guid: only its entry is the last user; it takes the check boxes and name.
void markLogin(QList<DocEntry> &docs, const QString &guid, bool remember, bool autoLanding, const QString &name);

// Users with userType of 1 or more are administrators.
bool hasAdministrator(const std::vector<Doctor> &doctors);
// The first record with exactly this name and password, or an empty record.
Doctor findUser(const std::vector<Doctor> &doctors, const QString &name, const QString &password);
bool checkPassword(const std::vector<Doctor> &doctors, const QString &name, const QString &password);

}  // namespace UserMemory
