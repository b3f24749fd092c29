#pragma once
// Result codes of the data server and of the DICOM bridge turned into user texts.
#include <QCoreApplication>
#include <QString>

class ErrorText
{
    Q_DECLARE_TR_FUNCTIONS(ErrorText)

public:
    ErrorText() = default;

    // Translated text of a data-server result code.
    QString ServerErrorText(int code) const;

    // "<code>:" followed by the DICOM bridge's text for its codes -1 to -9.
    QString PacsErrorText(int code) const;
};
