#pragma once
// The "/hvk" endpoints, one table per theme: path, handler and the keys the request must carry.
#include "StoreSupport.h"

#include <vector>

namespace dataserver {

struct Route {
    const char *path;
    Reply (*handler)(StoreContext &, const QJsonValue &);
    // Keys the client always sends. "list[].key" names a key of every element of the array
    // member "list"; "[].key" one of every element of an array body. Checked in strict mode.
    QStringList required;
    // An add whose "saveMark" makes it once only: the member of the request that names the record's
    // owner, which the mark belongs to ("" for none). Null for every other route.
    const char *markScope = nullptr;
};

std::vector<Route> smallRoutes();
std::vector<Route> patientRoutes();
std::vector<Route> staffRoutes();
std::vector<Route> reportRoutes();
std::vector<Route> imageRoutes();
std::vector<Route> processingRoutes();
std::vector<Route> fullMouthRoutes();

// The patient list's indexes and its keyword function on the store's database.
void patientListSchema(Database &db);

// The keys of "required" that body lacks, in order (array elements once per key).
QStringList missingKeys(const QStringList &required, const QJsonValue &body);

}  // namespace dataserver
