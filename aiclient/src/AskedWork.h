#pragma once
// Work the user asked for that waits for a result before it is carried out (a save or an export
// waiting for the overlay): the window closes only once each is done, or says which was not made.
#include <QObject>
#include <QString>
#include <QStringList>
#include <map>

class AskedWork : public QObject
{
    Q_OBJECT
public:
    static AskedWork &instance();

    // A work named what begins to wait; its number.
    int begin(const QString &what);
    // The result of the work came: true when it is still asked for (it is carried out now and
    // done() called after), false when it was given up meanwhile.
    bool take(int id);
    // The work was carried out (or failed and was told).
    void done(int id);
    // Gives up every work still waiting for its result; their names, in the order asked.
    QStringList giveUpWaiting();
    // No work waits or is being carried out.
    bool idle() const { return m_works.empty(); }
    void resetForTests();

signals:
    // The last work was done or given up.
    void settled();

private:
    struct Work {
        QString what;
        bool taken = false;
    };
    void settleIfIdle();
    std::map<int, Work> m_works;
    int m_next = 0;
};
