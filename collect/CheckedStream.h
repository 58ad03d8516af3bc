#pragma once

#include "collect/Sources.h"
#include "collect/Store.h"

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

// The files of a collection read, checked and hashed ahead of the one thread that writes
// them to the store: the walk of the sources runs on a thread of its own and hands the
// files over in blocks, which worker threads read (the files on disk: archive members come
// read by the walk) and check; the writer takes the blocks back in the walk's order, so a
// collection gives the same result however the threads ran. At most a few blocks are in
// flight, so memory stays small whatever the number of files.
namespace collect {

// One thing the walk met, in the walk's order.
struct CheckedItem
{
    enum class Kind {
        File,   // a results file as the program writes it: file is filled in
        Bad,    // a results file not as the program writes it: reason and line
        Problem // a source that could not be read: problem
    };
    Kind kind = Kind::File;
    IncomingFile file;
    bool otherLineEnds = false; // a good file read in another form than the program's own
    bool utf8 = false;
    bool link = false;          // reached through a symbolic link named .dat
    int line = 0;
    QString reason;
    SourceProblem problem;
};

class CheckedStream
{
public:
    // Starts the walk and the workers (workers 0: as many as the machine has cores for,
    // beside the walk and the writer). keepGoing is asked by the walk now and then.
    CheckedStream(const Sources &sources, std::function<bool()> keepGoing, int workers = 0);
    ~CheckedStream(); // stops what is still running and waits for it
    CheckedStream(const CheckedStream &) = delete;
    CheckedStream &operator=(const CheckedStream &) = delete;

    // The next block in the walk's order into block; false once there are no more.
    bool next(std::vector<CheckedItem> &block);
    // The blocks checked already beyond the ones next() gave, in the walk's order, each once
    // to see (which returns false to see it again next time, and no further ones now), up to
    // the first not yet checked. They stay where they are, for next() to give as ever. Only
    // on the thread that calls next().
    void lookAhead(const std::function<bool(const std::vector<CheckedItem> &)> &see);
    // Whether the walk was stopped by keepGoing (or stop()) rather than ending.
    bool walkStopped();
    // Stops the walk and the workers; next() then gives no more.
    void stop();
    // Files the writer is done with, freed on a worker: the many small strings of a block,
    // made on the workers, take the one writer a good part of its time to free. files is
    // left empty.
    void dispose(std::vector<IncomingFile> &files);

    // Files of one block.
    static constexpr int BlockFiles = 256;

private:
    struct Raw
    {
        bool problem = false;
        FoundFile found;
        SourceProblem sourceProblem;
    };
    struct Job
    {
        qint64 sequence = 0;
        std::vector<Raw> items;
    };

    void walkAll(const Sources &sources);
    void work();
    void hand(std::vector<Raw> &items);

    std::function<bool()> m_keepGoing;
    std::mutex m_mutex;
    // Each side woken only for what it waits on: room for the walk, work for the workers,
    // the next block (or the walk's end) for the writer.
    std::condition_variable m_roomForWalk;
    std::condition_variable m_workToDo;
    std::condition_variable m_blockReady;
    std::deque<Job> m_waiting;                          // walked, not yet checked
    std::map<qint64, std::vector<CheckedItem>> m_ready; // checked, by sequence
    std::deque<std::vector<IncomingFile>> m_disposed;   // done with, to be freed
    qint64 m_handed = 0;                                // blocks made by the walk
    qint64 m_taken = 0;                                 // blocks given by next()
    qint64 m_seen = 0;                                  // blocks given by next() or lookAhead()
    int m_maxInFlight = 4;
    bool m_walkDone = false;
    bool m_walkStopped = false;
    bool m_stop = false;
    std::thread m_walker;
    std::vector<std::thread> m_workers;
};

} // namespace collect
