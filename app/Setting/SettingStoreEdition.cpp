// The edition index in "HVKOEM.ini" and the edition check that derives it from the logo picture.
#include "Setting/SettingStore.h"

#include "Global/Global.h"
#include "Setting/SettingStoreIni.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QImageReader>

using namespace SettingIni;

namespace {
const char kOEMFile[] = "HVKOEM.ini";

// MD5 digests (of the base64 text of the PNG form) of the logo pictures shipped with
// edition 0 and edition 1 (Setting/logo/edition0.png and edition1.png, installed as
// images/Logo/LOGO.png).
const char kEdition0LogoDigest[] = "c9d9899be365954dd22e0bb480ec1b29";
const char kEdition1LogoDigest[] = "e818cd31f72b814f54643f9f436b7405";
}  // namespace

QString SettingStore::ImageToBase64(const QImage &image)
{
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG", 100);
    return QString::fromLatin1(png.toBase64());
}

int SettingStore::WriteDefaultOEM()
{
    int edition = 0;
    const QString logoPath = Global::dataPath(QStringLiteral("/images/Logo/LOGO.png"));
    if (QFileInfo(logoPath).isFile()) {
        QImageReader reader(logoPath);
        reader.setDecideFormatFromContent(true);
        const QImage logo = reader.read();
        const QByteArray digest =
            QCryptographicHash::hash(ImageToBase64(logo).toLatin1(), QCryptographicHash::Md5).toHex();
        if (digest == kEdition0LogoDigest)
            edition = 0;
        else if (digest == kEdition1LogoDigest)
            edition = 1;
        else if (logo.width() == 128)
            edition = 0;
        else if (logo.width() == 120)
            edition = 1;
        else
            edition = 0;
    }
    writeDefaults(configPath(kOEMFile), {{"Logo", {{"logo", QString::number(edition)}}}});
    return edition;
}

QString SettingStore::GetOEMSetting()
{
    QString value;
    if (!readValue(configPath(kOEMFile), "Logo", "logo", value))
        value = QString::number(WriteDefaultOEM());
    return value.trimmed();
}
