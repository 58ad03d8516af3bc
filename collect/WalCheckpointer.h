#pragma once

#include <QByteArray>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

struct sqlite3;

namespace collect {

// Moves the pages a writing connection adds to an SQLite file's write-ahead log into the file
// itself on a thread and connection of its own, so that the writer never waits for the disk's
// flushes: SQLite's own checkpoint, after a commit that leaves the log long, runs on the
// writer's thread and holds it there while the disk flushes the log and the file (a tenth of a
// second or more for a batch of tens of thousands of respondents, the files' reading stopped
// meanwhile). The checkpoints are passive: they copy what is committed, wait for no one and
// stop no one; what is left at the end is copied when the last connection closes, as before.
class WalCheckpointer
{
public:
    // Takes over writer's checkpoints; null where the file cannot be opened a second time (the
    // writer then keeps SQLite's own).
    static std::unique_ptr<WalCheckpointer> start(sqlite3 *writer, const QByteArray &fileName);
    // Waits for a checkpoint under way, closes its connection and gives the writer back its own
    // checkpoints.
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer &) = delete;
    WalCheckpointer &operator=(const WalCheckpointer &) = delete;

    // The pages in the log past which a checkpoint is begun (SQLite's own default).
    static constexpr int LogPages = 1000;

private:
    WalCheckpointer(sqlite3 *writer, sqlite3 *own);
    static int committed(void *self, sqlite3 *db, const char *name, int pages);
    void run();

    sqlite3 *m_writer;
    sqlite3 *m_own;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_due = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace collect
