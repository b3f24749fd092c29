/*
 * Keeps asked work in a map from a rising number to its name and whether its result came; settled
 * is emitted when done() or giveUpWaiting() erases the last entry.
 */
#include "AskedWork.h"

AskedWork &AskedWork::instance()
{
    static AskedWork work;
    return work;
}

int AskedWork::begin(const QString &what)
{
    const int id = ++m_next;
    m_works[id] = Work{what, false};
    return id;
}

bool AskedWork::take(int id)
{
    const auto work = m_works.find(id);
    if (work == m_works.end())
        return false;
    work->second.taken = true;
    return true;
}

void AskedWork::done(int id)
{
    // A work already given up erases nothing here, so settled is not emitted again.
    if (m_works.erase(id))
        settleIfIdle();
}

QStringList AskedWork::giveUpWaiting()
{
    QStringList names;
    for (auto work = m_works.begin(); work != m_works.end();) {
        if (work->second.taken) {
            ++work;
            continue;
        }
        names << work->second.what;
        work = m_works.erase(work);
    }
    if (!names.isEmpty())
        settleIfIdle();
    return names;
}

void AskedWork::resetForTests()
{
    m_works.clear();
}

void AskedWork::settleIfIdle()
{
    if (m_works.empty())
        emit settled();
}
