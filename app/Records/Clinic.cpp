/*
 * Registers the clinic record with Qt's meta-type system and encodes its logo as text.
 */
#include "Records/Clinic.h"

#include <QBuffer>
#include <QByteArray>

namespace {
const int clinicTypeId = qRegisterMetaType<Clinic>("Clinic");
}

QString Clinic::logoBase64() const
{
    if (logo.isNull())
        return QString();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // A buffer has no file name to take the format from, so PNG is named.
    logo.save(&buffer, "PNG");
    return QString::fromLatin1(bytes.toBase64());
}
