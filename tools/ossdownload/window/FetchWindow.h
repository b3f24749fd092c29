#pragma once
// The small progress window of the download programs: a 310 x 54 frameless form with a progress
// bar and a cancel button, owning the download thread. The button, Escape and closing the window
// cancel the download: the window closes and the old files stay.
#include <QWidget>
#include <memory>

class ossDownload;
class QProgressBar;
class QPushButton;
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
    QPushButton *cancelButton() const;

    // Percentage for the bar; -1 when the total is not known (the bar keeps its value).
    static int percent(long transfered, long total);

public slots:
    void recOSSDownloadCallbak(unsigned increment, long transfered, long total);
    // Ends the download and closes the window.
    void cancelDownload();

protected:
    // Closing the window ends the download and the program's event loop.
    void closeEvent(QCloseEvent *event) override;

private:
    std::unique_ptr<Ui::FetchWindow> ui_;
    ossDownload *download_;
};
