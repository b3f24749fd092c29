#pragma once
// What a phone field takes: digits, with an optional leading "+" and the usual separators
// (blank, "-", "(" and ")").
#include <QRegularExpression>

class QValidator;
class QObject;

namespace PhoneInput {
QRegularExpression pattern();
// A validator for a phone field, owned by parent.
QValidator *validator(QObject *parent);
}  // namespace PhoneInput
