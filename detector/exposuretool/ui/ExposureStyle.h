#pragma once
// The tool's one style sheet (every colour of its windows, the region view's included) and its
// message box.
#include <QString>
#include <functional>

class QApplication;
class QWidget;

namespace exposuretool {

QString ExposureStyleSheet();
// Registers the program's pictures.
void InitExposureResources();
// Font families and the sheet of the application.
void ApplyExposureStyle(QApplication &app);

// The tool's message box: the text with an OK button. Tests divert it with SetMessageSink.
void ShowMessage(QWidget *parent, const QString &text);
void SetMessageSink(std::function<void(const QString &)> sink);

// Re-applies the sheet to a widget whose dynamic property changed.
void Repolish(QWidget *widget);

}  // namespace exposuretool
