#include "collect/Collection.h"

#include "collect/CheckedStream.h"
#include "collect/Sources.h"
#include "collect/SurveyInfo.h"

#include <QElapsedTimer>

#include <algorithm>

namespace collect {

QString cutProblemText(const QString &text)
{
    if (text.size() <= MaxProblemText)
        return text;
    qsizetype head = MaxProblemText / 2;
    qsizetype tail = MaxProblemText - head - 1;
    // Never between the two halves of a character outside the basic plane.
    if (text.at(head - 1).isHighSurrogate())
        --head;
    if (text.at(text.size() - tail).isLowSurrogate())
        --tail;
    return text.left(head) + QChar(0x2026) + text.right(tail);
}

namespace {

// One collection: the walk of the sources, the batch open in the store and what it will add
// once committed, and the summary so far. Files go to the store a block at a time (one
// question to a server for the block's hashes), blocks into a batch of one transaction.
class Collection
{
public:
    Collection(const std::vector<QByteArray> &sources, const CollectionOptions &options)
        : m_options(options), m_walk(sources), m_defaultSchools(sources, {}, {})
    { }

    // The collection into store, or (where it is nullptr) into the one open makes, made
    // while the first files are read; nullptr from open stops the collection.
    CollectionSummary run(Store *store, const StoreOpener &open);

private:
    bool cancelled() const { return m_options.cancel && m_options.cancel->load(std::memory_order_relaxed); }
    // One file dealt with.
    void step();
    // The pending block into the batch (opened where none is).
    bool flush();
    // The batch committed, and what it added counted.
    bool commit();
    bool batchFull() const
    {
        return m_batchFiles >= m_batchSize
               || (m_commitSeconds > 0 && m_batchFiles > 0
                   && double(m_batchClock.nsecsElapsed()) / 1e9 >= m_commitSeconds);
    }
    void listProblem(const QString &source, int line, const QString &reason);
    // One item of the checked stream; false where the collection stops.
    bool take(CheckedItem &item);

    Store *m_store = nullptr;
    const CollectionOptions &m_options;
    const Sources m_walk;
    int m_batchSize = 1;        // the options', or the store's own
    double m_commitSeconds = 0; // (once the store is open)
    const SchoolRule m_defaultSchools;
    QString m_schoolPlace; // the folder or archive of the last file, to its last "/" or "!"
    School m_school;       // and its school
    CollectionSummary m_summary;
    CollectionProgress m_progress;
    QElapsedTimer m_clock;

    bool m_inBatch = false;
    int m_batchFiles = 0;
    qint64 m_batchNew = 0;
    qint64 m_batchAlready = 0;
    QElapsedTimer m_batchClock;
    std::vector<IncomingFile> m_pending;
    std::vector<Store::Added> m_added;
    CheckedStream *m_stream = nullptr; // while run() reads it
};

void Collection::step()
{
    ++m_progress.done;
    m_progress.total = std::max(m_progress.total, m_progress.done);
    const double seconds = double(m_clock.nsecsElapsed()) / 1e9;
    m_progress.rate = seconds > 0 ? double(m_progress.done) / seconds : 0;
    if (m_options.progress)
        m_options.progress(m_progress);
}

bool Collection::flush()
{
    if (m_pending.empty())
        return true;
    if (!m_inBatch) {
        QString error;
        if (!m_store->begin(&error)) {
            m_summary.storeError = error;
            return false;
        }
        m_inBatch = true;
    }
    m_store->addAll(m_pending, m_added);
    for (const Store::Added a : m_added)
        ++(a == Store::Added::New ? m_batchNew : m_batchAlready);
    m_stream->dispose(m_pending); // freed on the workers, not on this thread
    return true;
}

bool Collection::commit()
{
    if (!flush())
        return false;
    if (!m_inBatch)
        return true;
    m_inBatch = false;
    QString error;
    if (!m_store->commit(&error)) {
        m_store->rollback();
        m_summary.storeError = error;
        return false;
    }
    const qint64 found = m_store->foundAtCommit();
    m_summary.added += m_batchNew - found;
    m_summary.alreadyCollected += m_batchAlready + found;
    m_batchFiles = 0;
    m_batchNew = m_batchAlready = 0;
    return true;
}

void Collection::listProblem(const QString &source, int line, const QString &reason)
{
    if (qsizetype(m_summary.problems.size()) < MaxListedProblems)
        m_summary.problems.push_back(CollectionProblem{cutProblemText(source), line, cutProblemText(reason)});
    else
        ++m_summary.moreProblems;
}

bool Collection::take(CheckedItem &item)
{
    if (item.kind == CheckedItem::Kind::Problem) {
        const SourceProblem &p = item.problem;
        listProblem(p.source, 0, p.reason);
        if (p.resultsFile) {
            ++m_summary.read;
            ++m_summary.bad;
            step();
        }
        return true;
    }
    if (cancelled()) {
        m_summary.cancelled = true;
        return false;
    }
    ++m_summary.read;
    if (item.kind == CheckedItem::Kind::Bad) {
        ++m_summary.bad;
        // What a link leads to may be any file of the machine: its lines are not quoted.
        listProblem(item.file.source, item.link ? 0 : item.line,
                    item.link ? QStringLiteral("символическая ссылка на файл, который не является файлом "
                                               "результатов (его содержимое не показывается)")
                              : item.reason);
        step();
        return true;
    }
    m_summary.otherForm += item.otherLineEnds || item.utf8;
    m_summary.otherLineEnds += item.otherLineEnds;
    m_summary.utf8 += item.utf8;
    // The files of one folder or archive come one after another and share a school by default:
    // it is worked out once for them. A table's pattern may name single files: looked up each.
    const SchoolRule &rule = m_options.schools ? *m_options.schools : m_defaultSchools;
    const QString &source = item.file.source;
    qsizetype cut = source.size();
    while (cut > 0 && source.at(cut - 1) != QLatin1Char('/') && source.at(cut - 1) != QLatin1Char('!'))
        --cut;
    if (!rule.byPlace() || cut == 0 || QStringView(source).left(cut) != QStringView(m_schoolPlace)) {
        m_schoolPlace = source.left(cut);
        m_school = rule.schoolOf(source);
    }
    item.file.school = m_school.name;
    item.file.schoolCode = m_school.code;
    item.file.wave = m_options.wave;
    m_pending.push_back(std::move(item.file));
    if (m_batchFiles++ == 0)
        m_batchClock.start(); // a batch's time runs from its first file
    step();
    if (batchFull())
        return commit();
    if (m_pending.size() >= std::size_t(CheckedStream::BlockFiles))
        return flush();
    return true;
}

CollectionSummary Collection::run(Store *store, const StoreOpener &open)
{
    m_store = store;
    // A store that cannot be opened is told before the count, which may take a while.
    if (!m_store && m_options.count && !(m_store = open()))
        return std::move(m_summary);
    if (m_options.count) {
        m_progress.total = m_walk.count([this] { return !cancelled(); });
        if (m_options.progress)
            m_options.progress(m_progress);
    }
    m_clock.start();

    // Read, checked and hashed on other threads; here in the walk's order.
    CheckedStream stream(m_walk, [this] { return !cancelled(); });
    m_stream = &stream;
    // A server's store opened (a new one's tables made) while the first files are read.
    if (!m_store && !(m_store = open()))
        return std::move(m_summary);
    const Store::BatchLimits own = m_store->batchLimits();
    m_batchSize = std::max(1, m_options.batchSize > 0 ? m_options.batchSize : own.files);
    m_commitSeconds = m_options.commitSeconds >= 0 ? m_options.commitSeconds : own.seconds;
    std::vector<CheckedItem> block;
    bool stopped = false;
    std::vector<QString> ahead;
    while (!stopped && stream.next(block)) {
        // The files of the blocks checked already, for the store to ask about meanwhile.
        stream.lookAhead([&](const std::vector<CheckedItem> &later) {
            ahead.clear();
            for (const CheckedItem &item : later) {
                if (item.kind == CheckedItem::Kind::File)
                    ahead.push_back(item.file.sha256);
            }
            return ahead.empty() || m_store->expect(ahead);
        });
        for (CheckedItem &item : block) {
            if (!take(item)) {
                stopped = true;
                break;
            }
        }
    }
    stream.stop();
    if (!m_summary.cancelled && cancelled() && stream.walkStopped())
        m_summary.cancelled = true;
    if (m_summary.storeError.isEmpty())
        commit();
    else if (m_inBatch)
        m_store->rollback();
    return std::move(m_summary);
}

} // namespace

CollectionSummary collectFiles(Store &store, const std::vector<QByteArray> &sources, const CollectionOptions &options)
{
    return Collection(sources, options).run(&store, {});
}

CollectionSummary collectFiles(const StoreOpener &open, const std::vector<QByteArray> &sources,
                               const CollectionOptions &options)
{
    return Collection(sources, options).run(nullptr, open);
}

} // namespace collect
