/*
 * Builds the phone pattern without anchors, as the validator matches it against the whole input.
 */
#include "Tools/PhoneInput.h"

#include <QRegularExpressionValidator>

QRegularExpression PhoneInput::pattern() { return QRegularExpression(QStringLiteral("\\+?[0-9 ()\\-]*")); }

QValidator *PhoneInput::validator(QObject *parent) { return new QRegularExpressionValidator(pattern(), parent); }
