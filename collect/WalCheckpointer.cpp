#include "collect/WalCheckpointer.h"

#include <sqlite3.h>

namespace collect {

std::unique_ptr<WalCheckpointer> WalCheckpointer::start(sqlite3 *writer, const QByteArray &fileName)
{
    sqlite3 *own = nullptr;
    if (sqlite3_open_v2(fileName.constData(), &own, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK
        || sqlite3_exec(own, "PRAGMA synchronous = NORMAL", nullptr, nullptr, nullptr) != SQLITE_OK) {
        sqlite3_close_v2(own);
        return nullptr;
    }
    return std::unique_ptr<WalCheckpointer>(new WalCheckpointer(writer, own));
}

WalCheckpointer::WalCheckpointer(sqlite3 *writer, sqlite3 *own) : m_writer(writer), m_own(own)
{
    m_thread = std::thread([this] { run(); });
    // This replaces the writer's own checkpoints (sqlite3_wal_autocheckpoint is this hook).
    sqlite3_wal_hook(m_writer, &WalCheckpointer::committed, this);
}

WalCheckpointer::~WalCheckpointer()
{
    sqlite3_wal_autocheckpoint(m_writer, LogPages);
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    sqlite3_close_v2(m_own);
}

// On the writer's thread, after each commit: pages, the log's length.
int WalCheckpointer::committed(void *self, sqlite3 *, const char *, int pages)
{
    if (pages >= LogPages) {
        auto *c = static_cast<WalCheckpointer *>(self);
        {
            std::lock_guard<std::mutex> lock(c->m_mutex);
            c->m_due = true;
        }
        c->m_wake.notify_one();
    }
    return SQLITE_OK;
}

void WalCheckpointer::run()
{
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            m_wake.wait(lock, [this] { return m_due || m_stop; });
            if (m_stop)
                return;
            m_due = false;
        }
        // A fault here (the disk full, the file gone) leaves the pages in the log, where the
        // writer's next commit or its closing finds them: nothing is lost, and the writer reports
        // what it meets itself.
        sqlite3_wal_checkpoint_v2(m_own, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
}

} // namespace collect
