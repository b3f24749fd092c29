#pragma once
// The practice's own details and logo.
#include <QImage>
#include <QMetaType>
#include <QString>

class Clinic
{
public:
    Clinic() = default;

    int id = 2;            // "id"
    QString clinicName;    // "clinicname"
    QString website;       // "website"
    QString phone;         // "phone"
    QString fax;           // "fax"
    QString address;       // "address"
    QString city;          // "city"
    QString province;      // "province"
    QString country;       // "country"
    QString postcode;      // "postcode"
    int judge = 0;         // "judge": 1 picture logo, any other value text logo
    QString logoFont;      // "logofont"
    QString logoText;      // "logotext"
    QString logoUrl;       // server base address + reply's "logo" path (both non-empty)
    QImage logo;           // sent as base64 under "logo"; empty text for a null image
    bool queried = false;  // travels with the record; not part of the clinic JSON

    // The "logo" text sent to the server: base64 of the picture as PNG, empty for a null picture.
    QString logoBase64() const;
};

Q_DECLARE_METATYPE(Clinic)
