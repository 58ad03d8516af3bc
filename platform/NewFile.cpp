/*
 * Makes and recognises temporary file names, and holds the route new writers start from. A Writer
 * copies that route when constructed and on destruction discards before closing.
 */
#include "platform/NewFile.h"
#include "platform/NewFileParts.h"

#include <QRandomGenerator>

// The part of newfile both systems share; the system's own half is NewFilePosix.cpp or
// NewFileWindows.cpp, as CMake chooses.

namespace newfile {
namespace {

Route g_startRoute = Route::Rename;

constexpr char kTmpPrefix[] = "vespra-";
constexpr char kTmpSuffix[] = ".tmp";
constexpr int kTmpRandom = 6;

} // namespace

QByteArray detail::randomTemporaryName()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray name(kTmpPrefix);
    // The bound leaves out the string's closing NUL: 36 characters, indexes 0 to 35.
    for (int i = 0; i < kTmpRandom; ++i)
        name += letters[QRandomGenerator::global()->bounded(int(sizeof letters - 1))];
    return name + kTmpSuffix;
}

bool isTemporaryName(const QByteArray &name)
{
    const qsizetype prefix = qsizetype(sizeof kTmpPrefix - 1), suffix = qsizetype(sizeof kTmpSuffix - 1);
    // The exact length, 7 + 6 + 4 = 17, is checked first, so the loop below stays inside the name.
    if (name.size() != prefix + kTmpRandom + suffix || !name.startsWith(kTmpPrefix) || !name.endsWith(kTmpSuffix))
        return false;
    for (qsizetype i = prefix; i < prefix + kTmpRandom; ++i) {
        const char c = name.at(i);
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')))
            return false;
    }
    return true;
}

void setRouteForTests(Route route)
{
    // Writers already constructed keep the route they copied.
    g_startRoute = route;
}

void setRenameOverRefusedForTests(bool refused)
{
    detail::renameOverRefused = refused;
}

Writer::Writer(QByteArray folder) : m_folder(std::move(folder)), m_route(g_startRoute) { }

Writer::~Writer()
{
    // Must precede closeAll(), while the writer's handles are still open.
    discard();
    closeAll();
}

} // namespace newfile
