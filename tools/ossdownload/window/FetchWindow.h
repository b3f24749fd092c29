#pragma once
// The small progress window of the download programs: a 310 x 54 frameless form with one
// progress bar, owning the download thread.
#include <QWidget>
#include <memory>

class ossDownload;
class QProgressBar;
namespace Ui {
class FetchWindow;
}

// A message box with one button; in unattended runs its text goes to standard output and it is
// answered at once.
void showMessage(QWidget *parent, const QString &title, const QString &text);

// The readable text, in the catalogue's language, for an error code of the object storage or of
// the object-storage kit; a code without a text of its own is named in a general one.
QString downloadErrorText(const QString &code);
// The download programs' texts in the system's language: "FetchMessages_<locale>.qm" of the
// "translations" folder beside the programs. The source texts are English.
void loadFetchTranslations();

class FetchWindow : public QWidget
{
    Q_OBJECT
public:
    explicit FetchWindow(QWidget *parent = nullptr);
    ~FetchWindow() override;

    ossDownload *download() const { return download_; }
    QProgressBar *progressBar() const;

    // Percentage for the bar; -1 when the total is not known (the bar keeps its value).
    static int percent(long transfered, long total);

public slots:
    void recOSSDownloadCallbak(unsigned increment, long transfered, long total);

protected:
    // Closing the window ends the program's event loop.
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::FetchWindow> ui_;
    ossDownload *download_;
};
