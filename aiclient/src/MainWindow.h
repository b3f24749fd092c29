#pragma once
// The client's main window (film view, side bar and report panel around one analysis) and
// the program's entry.
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <memory>

class CenterShowWidget;
class FlashingDialog;
class DentalFilmAnalyzeWidget;
class ParameSettingSidebar;
class QPushButton;

// Each 0 of positions replaced, in list order, by -1, -2, -3 and so on.
QList<int> numberUnplacedFindings(QList<int> positions);
// Each class of a per-detection list once.
QList<int> distinctClasses(const QList<int> &classes);

class MainWindow : public QWidget
{
    Q_OBJECT
public:
    MainWindow(QWidget *parent, const QString &imagePath, const QString &sex, const QString &name, int age);
    ~MainWindow() override;

    bool analysisRejected() const { return m_analysisRejected; }
    QPixmap imagePixmap() const;

    CenterShowWidget *centerView() const;
    DentalFilmAnalyzeWidget *reportPanel() const;
    ParameSettingSidebar *sideBar() const;
    QPushButton *closeButton() const;

    // How long a close waits for work the user asked for (a save or an export waiting for the
    // overlay) before it says what was not made and closes.
    static constexpr int CloseWaitMs = 15000;
    void setCloseWait(int ms) { m_closeWaitMs = ms; }
    int closeWait() const { return m_closeWaitMs; }
    // The note the window shows while a close waits for asked work; null before.
    QLabel *closingNote() const { return m_closingNote; }
    // Closes the window once the asked work is done, its wait bounded; false when it is closed.
    bool closeWhenDone();

public slots:
    void onReAnalyze();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // One part of the window a call, from what the dialog has; false once it stands. Unless
    // canWait, a part that waits for a worker waits there.
    bool buildStep(const FlashingDialog &dialog, bool canWait);
    // One part of a new analysis shown in place of the last, as buildStep.
    bool reanalysisStep(const FlashingDialog &dialog, bool canWait);
    // The overlay of new findings drawn on, or waited for while the shown view's paints draw it;
    // true once it is whole.
    bool drawOverlayStep(bool canWait);
    // The parts built while the dialog waits, one a turn of its loop; the dialog accepted after.
    void buildWhileWaiting(QPointer<FlashingDialog> dialog);
    // Waits in the dialog, its parts built by step while it waits and after it as they are left.
    int waitBuilding(FlashingDialog &dialog, bool (MainWindow::*step)(const FlashingDialog &, bool));

    struct Building;
    static void takeGrouping(Building &building, bool canWait);
    void startGrouping(const FlashingDialog &dialog);
    std::unique_ptr<Building> m_building;
    bool m_analysisRejected = false;
    QString m_imagePath;
    QPointer<CenterShowWidget> m_center;
    QPointer<DentalFilmAnalyzeWidget> m_panel;
    QPointer<ParameSettingSidebar> m_sideBar;
    QPointer<QPushButton> m_close;
    void closeAfterTheBound();
    void setPartsEnabled(bool enabled);
    int m_closeWaitMs = CloseWaitMs;
    QTimer m_closeBound;
    bool m_closing = false;
    QPointer<QLabel> m_closingNote;
};

// The command line after the program name, defaults applied.
struct BrevantArguments {
    QString imagePath;
    QString sex;
    QString name;
    int age = 0;
    QString language = QStringLiteral("zh_cn");
};
// False when fewer than four arguments are given.
bool parseBrevantArguments(const QStringList &arguments, BrevantArguments &parsed);
// Empty when the film can be read, otherwise the reason.
QString filmProblem(const QString &path);

// The program: -1 for a short command line, an unreadable film or a rejected start-up
// analysis, otherwise the event loop's result once the window is closed.
// QUILLON_BREVANT_ANSWER=ok answers the waiting dialog's error with OK; "close" does that too
// and closes every window once the window has been shown, so that nothing waits for a person.
int runBrevant(int argc, char *argv[]);
// After the event loop quit: the window closed as its close does, waiting for asked work
// (bounded) or saying what was not made.
void endAskedWorkAfterQuit(MainWindow &window);
