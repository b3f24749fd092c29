#pragma once
// One staff user (doctor or administrator) as the pages and the data-server client pass it.
#include <QMetaType>
#include <QString>

class Doctor
{
public:
    Doctor() = default;

    // User types 1 and -1 carry the delete permission, whatever the role.
    bool HasDeletePermission() const;
    // The same test under the name the pages use.
    bool IsAdministrator() const { return HasDeletePermission(); }

    QString id;          // "id": the server's integer as decimal text
    QString name;        // "name"
    QString jobNumber;   // "jobNumber"
    int sex = 0;         // "sex"
    QString phone;       // "phone"
    QString position;    // "position"
    QString department;  // "department"
    QString remark;      // travels with the record; not part of the staff JSON
    QString password;    // "password"
    int userType = 0;    // "userType": 1/2 administrator with/without delete, 0/-1 staff without/with
};

Q_DECLARE_METATYPE(Doctor)
