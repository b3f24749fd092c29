/*
 * Reads one country's provinces, cities and areas from an XML file into a map and answers lookups
 * from it. Loading happens once, in the constructor; if the file cannot be opened or parsed, or
 * lacks the country, the map stays empty and lookups return empty lists.
 */
#include "Patient/UIChinaCity.h"

#include <QDomDocument>
#include <QFile>

#include "Global/Global.h"

namespace {

// The child elements in document order.
QList<QDomElement> childElements(const QDomElement &parent)
{
    QList<QDomElement> out;
    for (QDomElement e = parent.firstChildElement(); !e.isNull(); e = e.nextSiblingElement())
        out << e;
    return out;
}

}  // namespace

UIChinaCity::UIChinaCity(const QString &country, const QString &language, QObject *parent) : QObject(parent)
{
    LoadLocations(country, language);
}

void UIChinaCity::LoadLocations(const QString &country, const QString &language)
{
    // Codes other than "CH" and "EN" keep the data root itself as path instead of a location file.
    QString path = Global::dataRoot();
    if (language == "CH")
        path = Global::dataPath("/data/ch/LocList.xml");
    else if (language == "EN")
        path = Global::dataPath("/data/en/LocList.xml");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    QDomDocument doc;
    if (!doc.setContent(&file))
        return;
    const QDomElement root = doc.documentElement();
    if (root.tagName() != "Location")
        return;
    for (const QDomElement &c : childElements(root)) {
        if (c.attribute("Name") != country)
            continue;
        for (const QDomElement &province : childElements(c)) {
            QList<CityAreas> cities;
            for (const QDomElement &city : childElements(province)) {
                CityAreas entry;
                entry.name = city.attribute("Name");
                for (const QDomElement &area : childElements(city))
                    entry.areas << area.attribute("Name");
                cities << entry;
            }
            // A province name that occurs twice keeps only its later entry.
            provinceCities.insert(province.attribute("Name"), cities);
        }
        // Only the first entry with the country's name is read.
        return;
    }
}

// Comes sorted by name, as QMap orders its keys; cities and areas keep the order of the file.
QStringList UIChinaCity::GetProvinces() const { return provinceCities.keys(); }

QStringList UIChinaCity::GetCities(const QString &province) const
{
    QStringList out;
    for (const CityAreas &c : provinceCities.value(province))
        out << c.name;
    return out;
}

// The city is looked up within its province, so equal names in different provinces stay apart. An
// unknown province or city gives an empty list.
QStringList UIChinaCity::GetAreas(const QString &province, const QString &city) const
{
    for (const CityAreas &c : provinceCities.value(province))
        if (c.name == city)
            return c.areas;
    return {};
}
