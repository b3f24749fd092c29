/*
 * Chains the steps: next() posts one step's work, and its callback applies the answer, reports
 * progress and calls next() again. The chain ends in finish() when the steps run out, cancel was
 * asked or a step's done returned false.
 */
#include "Mask/BatchRun.h"

#include <QWidget>

#include "Mask/BatchProgress.h"

BatchRun::BatchRun(QWidget *owner, const QString &text) : QObject(owner)
{
    progress = new BatchProgress(owner);
    progress->setText(text);
    connect(progress, &BatchProgress::cancelRequested, this, &BatchRun::cancel);
}

BatchRun::~BatchRun()
{
    // The owner may have deleted the window already; the QPointer is then null and the delete does
    // nothing.
    delete progress.data();
}

void BatchRun::add(Work work, Done done)
{
    steps.append({std::move(work), std::move(done)});
}

void BatchRun::start()
{
    if (running)
        return;
    running = true;
    index = 0;
    if (progress)
        progress->show();
    emit progressed(0);
    next();
}

void BatchRun::cancel()
{
    cancelled = true;
}

void BatchRun::next()
{
    if (cancelled || stopped || index >= steps.size()) {
        finish();
        return;
    }
    const Step &step = steps.at(index);
    queue.post(step.work, [this](const QVariant &result) {
        const Done &done = steps.at(index).done;
        if (done && !done(result))
            stopped = true;
        ++index;
        // A step that returns false still counts. Three steps give 33, 66 and 100.
        const int value = 100 * index / steps.size();
        if (progress)
            progress->setValue(value);
        emit progressed(value);
        next();
    });
}

void BatchRun::finish()
{
    running = false;
    // hide, not close: closing a dialog rejects it, which here means Cancel.
    if (progress)
        progress->hide();
    emit finished(cancelled);
}

BatchRun *BatchSlot::begin(QWidget *owner, const QString &text)
{
    if (running())
        return nullptr;
    run = new BatchRun(owner, text);
    // Deletion is deferred because finished is emitted from inside the run's own methods.
    QObject::connect(run, &BatchRun::finished, run, &QObject::deleteLater);
    return run;
}
