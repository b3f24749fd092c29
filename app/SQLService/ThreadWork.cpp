#include "SQLService/ThreadWork.h"

ThreadWork::ThreadWork(QObject *parent) : QThread(parent) {}

void ThreadWork::run()
{
    while (!stopped) {
        // Sleep in short steps so that a stop ends the thread soon.
        for (int i = 0; i < 20 && !stopped; ++i)
            msleep(100);
        if (!stopped)
            emit SendSignal();
    }
}
