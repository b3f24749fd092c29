#pragma once
// The provinces, cities and areas of one country, read once from the location file of the
// language ("/data/ch/LocList.xml" or "/data/en/LocList.xml" under the data root).
#include <QMap>
#include <QObject>
#include <QStringList>

struct CityAreas {
    QString name;
    QStringList areas;
};

class UIChinaCity : public QObject
{
public:
    UIChinaCity(const QString &country, const QString &language, QObject *parent = nullptr);

    QStringList GetProvinces() const;
    QStringList GetCities(const QString &province) const;
    QStringList GetAreas(const QString &province, const QString &city) const;

private:
    void LoadLocations(const QString &country, const QString &language);

    QMap<QString, QList<CityAreas>> provinceCities;
};
