#pragma once
// Names of the SDK's commands and events for the log; built once at start-up, read afterwards.
#include <string>

namespace exposuretool {

void BuildNameTables();
// The name of an id, or "NoDefine" when the table has none.
std::u16string CommandName(int id);
std::u16string EventName(int id);

}  // namespace exposuretool
