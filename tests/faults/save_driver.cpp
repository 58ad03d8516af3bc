// A small program that saves one results file, or recovers leftovers, in the folder it is
// given, and reports each outcome on standard output; the fault tests run it under strace.
//   save_driver FOLDER save       one save of a fixed sheet under 12345678.dat, retried twice
//                                 while it fails
//   save_driver FOLDER change     the same, but the respondent changes an answer after the
//                                 first try: the retries save another sheet
//   save_driver FOLDER leave      the same as save, but a respondent whose three tries all
//                                 failed leaves without saving (what a try left holding the
//                                 answers is removed or emptied; "left held=..." names what
//                                 could be neither)
//   save_driver FOLDER recover    the start-up recovery of leftovers
// VESPRA_SAVE_ROUTE=rename|link|exclusive makes the saves start at that route; =refusing starts
// them at exclusive on a file system that renames onto no existing file (fusefat 0.3).
// Reports go out through writev, which the tests leave alone, and the lines "@begin" and
// "@end" mark the first save's system calls in a trace.

#include "platform/NewFile.h"
#include "results/ResultsFile.h"

#include <QByteArray>

#include <cstdlib>
#include <cstring>

#include <sys/uio.h>

namespace {

void report(const QByteArray &line)
{
    QByteArray out = line + '\n';
    iovec v{out.data(), size_t(out.size())};
    while (::writev(1, &v, 1) < 0) { }
}

QByteArray sheet()
{
    // Windows-1251 bytes, as a real results file holds them: "1,8,свой ответ".
    return QByteArray("05.03.2010\r\n36\r\n23\r\n8\r\n1,2,1\r\n2,5,1\r\n3,8,\xf1\xe2\xee\xe9 \xee\xf2\xe2\xe5\xf2\r\n");
}

// The sheet after the respondent went back and answered page 2 otherwise.
QByteArray changedSheet()
{
    return QByteArray("05.03.2010\r\n36\r\n23\r\n8\r\n1,2,1\r\n2,3,1\r\n3,8,\xf1\xe2\xee\xe9 \xee\xf2\xe2\xe5\xf2\r\n");
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    const QByteArray folder(argv[1]);
    const QByteArray mode(argv[2]);
    if (const char *route = std::getenv("VESPRA_SAVE_ROUTE")) {
        if (!std::strcmp(route, "link"))
            newfile::setRouteForTests(newfile::Route::Link);
        else if (!std::strcmp(route, "exclusive") || !std::strcmp(route, "refusing"))
            newfile::setRouteForTests(newfile::Route::Exclusive);
        newfile::setRenameOverRefusedForTests(!std::strcmp(route, "refusing"));
    }

    if (mode == "recover") {
        const results::Recovery r = results::recoverLeftovers(folder, &results::looksWhole);
        report("recovered " + r.saved.join(QLatin1Char(' ')).toUtf8());
        report("removed " + r.removed.join(QLatin1Char(' ')).toUtf8());
        return 0;
    }
    if (mode != "save" && mode != "change" && mode != "leave")
        return 2;

    results::SaveResult last;
    for (int attempt = 1; attempt <= 3; ++attempt) {
        if (attempt == 1)
            report("@begin");
        const results::SaveResult r =
            results::saveNew(folder, QStringLiteral("12345678.dat"),
                             attempt > 1 && mode == "change" ? changedSheet() : sheet(), attempt > 1 ? &last : nullptr);
        if (attempt == 1)
            report("@end");
        QByteArray line = r.ok ? "ok " : r.landed ? "landed " : "failed ";
        line += r.fileName.toUtf8();
        if (!r.ok)
            line += " reason=" + r.error.toUtf8();
        if (!r.leftovers.isEmpty())
            line +=
                " leftovers=" + r.leftovers.join(QLatin1Char(',')).toUtf8() + " because=" + r.leftoverError.toUtf8();
        report(line);
        if (r.ok)
            return 0;
        last = r;
    }
    if (mode == "leave" && !last.landed) {
        const results::SaveResult dropped = results::dropLeftovers(folder, last);
        report("left held=" + dropped.withAnswers.join(QLatin1Char(',')).toUtf8());
    }
    return 0;
}
