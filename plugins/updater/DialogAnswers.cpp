#include "DialogAnswers.h"

#include <QAbstractButton>
#include <QTimer>
#include <cstdio>

namespace DialogAnswers {

bool unattended()
{
    return qEnvironmentVariableIsSet("QUILLON_UPDATER_ANSWER");
}

QString answer()
{
    return qEnvironmentVariable("QUILLON_UPDATER_ANSWER");
}

void report(const QString &text)
{
    if (!unattended())
        return;
    std::fprintf(stdout, "dialog: %s\n", text.toUtf8().constData());
    std::fflush(stdout);
}

void clickWhenShown(QAbstractButton *button)
{
    if (!unattended() || !button)
        return;
    QTimer::singleShot(0, button, [button] { button->click(); });
}

}  // namespace DialogAnswers
