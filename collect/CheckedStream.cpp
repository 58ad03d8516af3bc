#include "collect/CheckedStream.h"

#include "collect/SurveyInfo.h"

#include <QThread>

#include <algorithm>

namespace collect {
namespace {

// A results file read, checked and hashed, or why it is not taken.
void check(FoundFile &found, const results::ShapeLookup &shapes, CheckedItem &out)
{
    results::ReadOutcome outcome = results::readResults(found.bytes, shapes);
    if (!outcome.ok) {
        out.kind = CheckedItem::Kind::Bad;
        out.file.source = found.source;
        out.line = outcome.line;
        out.reason = outcome.reason;
        out.link = found.link;
        return;
    }
    out.kind = CheckedItem::Kind::File;
    out.otherLineEnds = outcome.file.otherLineEnds;
    out.utf8 = outcome.file.utf8;
    out.file.sha256 = std::move(outcome.sha256);
    out.file.fileName = std::move(found.fileName);
    out.file.source = std::move(found.source);
    out.file.parsed = std::move(outcome.file);
    prepare(out.file); // what the store writes, made here rather than on its one thread
    // Packed now, the answers are not read again: freed here, by the thread that made them and
    // while they are in its cache, rather than blocks later by another thread.
    std::vector<results::Answer>().swap(out.file.parsed.answers);
    found.bytes = QByteArray();
}

} // namespace

CheckedStream::CheckedStream(const Sources &sources, std::function<bool()> keepGoing, int workers)
    : m_keepGoing(std::move(keepGoing))
{
    surveys(); // the catalogue made once, before the threads share it
    if (workers <= 0)
        workers = std::clamp(QThread::idealThreadCount() - 2, 1, 6);
    m_maxInFlight = 2 * workers + 2;
    for (int i = 0; i < workers; ++i)
        m_workers.emplace_back([this] { work(); });
    // Sources is kept by the caller for the stream's life.
    m_walker = std::thread([this, &sources] { walkAll(sources); });
}

CheckedStream::~CheckedStream()
{
    stop();
    if (m_walker.joinable())
        m_walker.join();
    for (std::thread &t : m_workers)
        t.join();
}

void CheckedStream::stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stop = true;
    m_roomForWalk.notify_all();
    m_workToDo.notify_all();
    m_blockReady.notify_all();
}

bool CheckedStream::walkStopped()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_blockReady.wait(lock, [this] { return m_walkDone; });
    return m_walkStopped;
}

void CheckedStream::dispose(std::vector<IncomingFile> &files)
{
    if (files.empty())
        return;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // As many as the blocks in flight, no more: past that (or once stopped) the writer
        // frees them itself.
        if (!m_stop && m_disposed.size() < std::size_t(m_maxInFlight)) {
            m_disposed.push_back(std::move(files));
            files.clear();
            m_workToDo.notify_one();
            return;
        }
    }
    files.clear();
}

// Hands a block to the workers, waiting while enough are in flight.
void CheckedStream::hand(std::vector<Raw> &items)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_roomForWalk.wait(lock, [this] { return m_stop || m_handed - m_taken < m_maxInFlight; });
    if (m_stop)
        return;
    m_waiting.push_back(Job{m_handed++, std::move(items)});
    items.clear();
    m_workToDo.notify_one();
}

void CheckedStream::walkAll(const Sources &sources)
{
    std::vector<Raw> items;
    int files = 0;
    auto flush = [&] {
        if (!items.empty())
            hand(items);
        files = 0;
    };
    const auto keepGoing = [this] {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (m_stop)
                return false;
        }
        return !m_keepGoing || m_keepGoing();
    };
    const bool ended = sources.walk(
        [&](FoundFile &found) {
            Raw raw;
            raw.found = std::move(found);
            items.push_back(std::move(raw));
            if (++files >= BlockFiles)
                flush();
            return keepGoing();
        },
        [&](const SourceProblem &p) {
            Raw raw;
            raw.problem = true;
            raw.sourceProblem = p;
            items.push_back(std::move(raw));
        },
        keepGoing, Sources::Reading::Later);
    flush();
    std::lock_guard<std::mutex> lock(m_mutex);
    m_walkDone = true;
    m_walkStopped = !ended;
    m_blockReady.notify_all();
}

void CheckedStream::work()
{
    const results::ShapeLookup shapes = shapeLookup();
    FileReader reader;
    for (;;) {
        Job job;
        std::vector<IncomingFile> disposed;
        bool freeing = false;
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // Kept after the walk's end, for what the writer is done with, until stop().
            m_workToDo.wait(lock, [this] { return m_stop || !m_waiting.empty() || !m_disposed.empty(); });
            if (m_stop)
                return;
            if (!m_disposed.empty()) {
                disposed = std::move(m_disposed.front());
                m_disposed.pop_front();
                freeing = true;
            } else {
                job = std::move(m_waiting.front());
                m_waiting.pop_front();
            }
        }
        if (freeing)
            continue; // freed here, on leaving the turn
        std::vector<CheckedItem> out(job.items.size());
        for (std::size_t i = 0; i < job.items.size(); ++i) {
            Raw &raw = job.items[i];
            // A file on disk is read here, and where it cannot be, told in its place.
            if (!raw.problem && !raw.found.path.isEmpty() && !reader.read(raw.found, raw.sourceProblem))
                raw.problem = true;
            if (raw.problem) {
                out[i].kind = CheckedItem::Kind::Problem;
                out[i].problem = std::move(raw.sourceProblem);
            } else {
                check(raw.found, shapes, out[i]);
            }
        }
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ready.emplace(job.sequence, std::move(out));
        if (job.sequence == m_taken) // the block the writer waits for
            m_blockReady.notify_all();
    }
}

void CheckedStream::lookAhead(const std::function<bool(const std::vector<CheckedItem> &)> &see)
{
    for (;;) {
        const std::vector<CheckedItem> *block = nullptr;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_seen = std::max(m_seen, m_taken);
            const auto it = m_ready.find(m_seen);
            if (m_stop || it == m_ready.end())
                return;
            block = &it->second;
        }
        // A checked block is changed by no one, and only next(), on this thread, takes it.
        if (!see(*block))
            return;
        ++m_seen;
    }
}

bool CheckedStream::next(std::vector<CheckedItem> &block)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_blockReady.wait(lock,
                      [this] { return m_stop || m_ready.count(m_taken) || (m_walkDone && m_taken == m_handed); });
    const auto it = m_ready.find(m_taken);
    if (m_stop || it == m_ready.end())
        return false;
    block = std::move(it->second);
    m_ready.erase(it);
    ++m_taken;
    m_roomForWalk.notify_one();
    return true;
}

} // namespace collect
