/*
 * Makes one chosen push button answer Return by clearing the default role from the dialog's other
 * buttons.
 */
#include "Tools/DialogKeys.h"

#include <QDialog>
#include <QPushButton>

namespace DialogKeys {

void setMainButton(QDialog *dialog, QPushButton *main)
{
    // The search also goes into nested widgets, but buttons created after this call are not
    // covered.
    for (QPushButton *button : dialog->findChildren<QPushButton *>()) {
        button->setAutoDefault(button == main);
        button->setDefault(button == main);
    }
}

}  // namespace DialogKeys
