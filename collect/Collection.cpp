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

CollectionSummary collectFiles(Store &store, const std::vector<QByteArray> &sources, const CollectionOptions &options)
{
    CollectionSummary summary;
    const Sources walk(sources);
    const int batchSize = std::max(1, options.batchSize);
    auto cancelled = [&options] { return options.cancel && options.cancel->load(std::memory_order_relaxed); };

    CollectionProgress progress;
    if (options.count) {
        progress.total = walk.count([&] { return !cancelled(); });
        if (options.progress)
            options.progress(progress);
    }

    // Read, checked and hashed on other threads; here in the walk's order.
    CheckedStream stream(walk, [&] { return !cancelled(); });

    QElapsedTimer clock;
    clock.start();
    auto step = [&] {
        ++progress.done;
        progress.total = std::max(progress.total, progress.done);
        const double seconds = double(clock.nsecsElapsed()) / 1e9;
        progress.rate = seconds > 0 ? double(progress.done) / seconds : 0;
        if (options.progress)
            options.progress(progress);
    };

    // The batch open in the store, and what it will add once committed. Files go to the
    // store a block at a time (one question to a server for the block's hashes).
    bool inBatch = false;
    int batchFiles = 0;
    qint64 batchNew = 0;
    qint64 batchAlready = 0;
    QElapsedTimer batchClock;
    std::vector<IncomingFile> pending;
    std::vector<Store::Added> added;
    auto flush = [&] {
        if (pending.empty())
            return true;
        if (!inBatch) {
            QString error;
            if (!store.begin(&error)) {
                summary.storeError = error;
                return false;
            }
            inBatch = true;
        }
        store.addAll(pending, added);
        for (const Store::Added a : added)
            ++(a == Store::Added::New ? batchNew : batchAlready);
        stream.dispose(pending);
        return true;
    };
    auto commit = [&] {
        if (!flush())
            return false;
        if (!inBatch)
            return true;
        inBatch = false;
        QString error;
        if (!store.commit(&error)) {
            store.rollback();
            summary.storeError = error;
            return false;
        }
        summary.added += batchNew;
        summary.alreadyCollected += batchAlready;
        batchFiles = 0;
        batchNew = batchAlready = 0;
        return true;
    };
    auto listProblem = [&summary](const QString &source, int line, const QString &reason) {
        if (qsizetype(summary.problems.size()) < MaxListedProblems)
            summary.problems.push_back(CollectionProblem{cutProblemText(source), line, cutProblemText(reason)});
        else
            ++summary.moreProblems;
    };

    auto batchFull = [&] {
        return batchFiles >= batchSize
               || (options.commitSeconds > 0 && batchFiles > 0
                   && double(batchClock.nsecsElapsed()) / 1e9 >= options.commitSeconds);
    };

    std::vector<CheckedItem> block;
    bool stopped = false;
    while (!stopped && stream.next(block)) {
        for (CheckedItem &item : block) {
            if (item.kind == CheckedItem::Kind::Problem) {
                const SourceProblem &p = item.problem;
                listProblem(p.source, 0, p.reason);
                if (p.resultsFile) {
                    ++summary.read;
                    ++summary.bad;
                    step();
                }
                continue;
            }
            if (cancelled()) {
                summary.cancelled = true;
                stopped = true;
                break;
            }
            ++summary.read;
            if (item.kind == CheckedItem::Kind::Bad) {
                ++summary.bad;
                // What a link leads to may be any file of the machine: its lines are not quoted.
                listProblem(item.file.source, item.link ? 0 : item.line,
                            item.link ? QStringLiteral("символическая ссылка на файл, который не является файлом "
                                                       "результатов (его содержимое не показывается)")
                                      : item.reason);
                step();
                continue;
            }
            summary.otherForm += item.otherLineEnds || item.utf8;
            summary.otherLineEnds += item.otherLineEnds;
            summary.utf8 += item.utf8;
            pending.push_back(std::move(item.file));
            if (batchFiles++ == 0)
                batchClock.start(); // a batch's time runs from its first file
            step();
            if (batchFull()) {
                if (!commit()) {
                    stopped = true;
                    break;
                }
            } else if (pending.size() >= std::size_t(CheckedStream::BlockFiles) && !flush()) {
                stopped = true;
                break;
            }
        }
    }
    stream.stop();
    if (!summary.cancelled && cancelled() && stream.walkStopped())
        summary.cancelled = true;
    if (summary.storeError.isEmpty())
        commit();
    else if (inBatch)
        store.rollback();
    return summary;
}

} // namespace collect
