#pragma once
// Turns a word-processor document into a PDF file with the office suite's headless converter.
// Started with an argument list, a private temporary profile and a time-out; the result is
// moved to the requested path. Nothing is written when the document or the converter is missing.
#include <QObject>
#include <QString>

class HVKThread : public QObject
{
    Q_OBJECT
public:
    explicit HVKThread(QObject *parent = nullptr);

    // Converts source into the PDF at target; true when the PDF was written.
    bool WordToPDF(const QString &source, const QString &target);

    // The converter program (default "soffice", looked up in PATH) and the time-out.
    void setConverter(const QString &program) { converter_ = program; }
    void setTimeoutMs(int ms) { timeoutMs_ = ms; }

signals:
    void SendWordToPDF();

private:
    bool convert(const QString &source, const QString &target);

    QString converter_ = QStringLiteral("soffice");
    int timeoutMs_ = 120000;
};
