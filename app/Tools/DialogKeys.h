#pragma once
// Return in a dialog presses the form's main button and nothing else: a dialog otherwise makes
// the first auto-default button in its focus chain the default one (a title-bar close button,
// a "clear" button), so Return would close or clear instead.
class QDialog;
class QPushButton;

namespace DialogKeys {
// Every push button of the dialog but `main` stops being auto-default; `main` (may be null:
// Return then presses no button) becomes the default button.
void setMainButton(QDialog *dialog, QPushButton *main);
}  // namespace DialogKeys
