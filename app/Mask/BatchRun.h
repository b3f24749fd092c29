#pragma once
// One batch of a page (adding, deleting, exporting or uploading several images): its steps run
// one after another on a worker thread behind a progress window with Cancel, and each step's
// answer is applied on the GUI thread before the next step starts. The event loop keeps running
// throughout, however long the server takes.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>
#include <functional>

#include "Tools/JobQueue.h"
#include "Mask/BatchProgress.h"

class QWidget;

class BatchRun : public QObject
{
    Q_OBJECT
public:
    using Work = JobQueue::Work;
    // Gets the work's result on the GUI thread; false ends the batch there.
    using Done = std::function<bool(const QVariant &)>;

    // The progress window is a child of owner and shows text.
    BatchRun(QWidget *owner, const QString &text);
    ~BatchRun() override;

    void add(Work work, Done done);
    // Shows the window and starts the first step; returns at once. A batch without steps
    // finishes at once.
    void start();
    bool isRunning() const { return running; }
    int stepsDone() const { return index; }
    int stepCount() const { return steps.size(); }
    BatchProgress *progressWindow() const { return progress; }

public slots:
    // No further step starts; the step in hand ends and is applied first.
    void cancel();

signals:
    // 0 at the start, then 100 × steps applied / steps after each step (integer division).
    void progressed(int value);
    // After the last applied step, on the GUI thread; the window is closed by then.
    void finished(bool cancelled);

private:
    struct Step {
        Work work;
        Done done;
    };
    void next();
    void finish();

    JobQueue queue;
    QPointer<BatchProgress> progress;
    QList<Step> steps;
    int index = 0;
    bool running = false;
    bool cancelled = false;
    bool stopped = false;
};

// The one batch a page runs at a time.
class BatchSlot
{
public:
    bool running() const { return run && run->isRunning(); }
    BatchRun *current() const { return run; }
    // A new batch whose window, child of owner, shows text; it is deleted once finished.
    // Null while a batch runs.
    BatchRun *begin(QWidget *owner, const QString &text);

private:
    QPointer<BatchRun> run;
};
