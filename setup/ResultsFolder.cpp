/*
 * Turns the folder option of the command line into the process's working folder, or into a message
 * saying why that failed. enterFromArguments() drives the rest: takeOption() strips the option
 * from argv, resolve() makes the path absolute, and enter() creates, checks and enters the folder.
 * Errors travel as return values, with an empty text for success. The working folder is shared by
 * the whole process, so this has to run before anything opens a file by a relative name.
 */
#include "setup/ResultsFolder.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace results_folder {
namespace {

const char kOption[] = "--folder";

// Goes through wide characters on Windows and through the file system's own byte encoding
// elsewhere, so that Cyrillic folder names survive the conversion.
std::filesystem::path nativePath(const QString &path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

QString reason(const std::error_code &error)
{
    switch (error.value()) {
    case EACCES:
    case EPERM:
        return QStringLiteral("нет права на запись");
    case EROFS:
        return QStringLiteral("диск защищен от записи");
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return QStringLiteral("на диске нет места");
    case ENOTDIR:
    case EEXIST:
        return QStringLiteral("по этому пути находится файл, а не папка");
    case ENOENT:
        return QStringLiteral("путь к папке не найден");
    case ENAMETOOLONG:
        return QStringLiteral("слишком длинное имя");
    case EIO:
        return QStringLiteral("ошибка чтения или записи диска");
    case ELOOP:
        return QStringLiteral("ссылки на папки замкнуты в круг");
#ifdef ENOTCONN
    case ENOTCONN:
#endif
#ifdef ESTALE
    case ESTALE:
#endif
    case ENODEV:
    case ENXIO:
        return QStringLiteral("диск или сетевая папка не подключены");
    default:
        return QStringLiteral("системная ошибка %1: %2")
            .arg(error.value())
            .arg(QString::fromLocal8Bit(std::strerror(error.value())));
    }
}

// argv[i] from offset on as a name. On Windows argv is in the ANSI code page, which may lack
// the letters of the folder's name: the system's wide command line is read instead, where its
// argument is the same one (the same text once put into that code page).
QString argument(char **argv, int i, std::size_t offset)
{
#ifdef Q_OS_WIN
    int count = 0;
    if (LPWSTR *wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        QString text;
        if (i < count)
            text = QString::fromWCharArray(wide[i]);
        // The array belongs to the caller and is one block, so a single LocalFree() releases it
        // after the text has been copied out.
        LocalFree(wide);
        // The wide argument is used only if it matches argv[i] byte for byte in the local code
        // page; otherwise the narrow argument is decoded below. The offset covers only ASCII
        // characters of the option, so it counts the same in bytes and in wide characters.
        if (!text.isEmpty() && text.toLocal8Bit() == QByteArray(argv[i]))
            return text.mid(qsizetype(offset));
    }
#endif
    return QFile::decodeName(argv[i] + offset);
}

} // namespace

// Compacts argv in place while reading it. For "prog --folder Data -x" the option takes "Data"
// with it, "-x" moves from position 3 to 1, and argc becomes 2. Writes never pass the position
// being read, so argument() still finds each entry at its original index, which it needs to match
// the system's command line.
Choice takeOption(int &argc, char **argv)
{
    Choice choice;
    const std::size_t optionLength = std::strlen(kOption);
    // Position 0, the program's name, is kept untouched.
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const char *arg = argv[i];
        if (std::strcmp(arg, kOption) == 0) {
            choice.given = true;
            if (i + 1 < argc) {
                // The next argument is taken as the folder whatever it looks like, even if it
                // starts with dashes; the increment keeps it out of the remaining arguments.
                choice.folder = argument(argv, ++i, 0);
                choice.error.clear();
            } else {
                choice.folder.clear();
                choice.error = QStringLiteral("После %1 не указана папка для результатов.").arg(QLatin1String(kOption));
            }
        } else if (std::strncmp(arg, kOption, optionLength) == 0 && arg[optionLength] == '=') {
            // The "=" must follow directly, so a longer option such as "--folders" is left for
            // others to read.
            choice.given = true;
            choice.folder = argument(argv, i, optionLength + 1);
            choice.error.clear();
        } else {
            argv[kept++] = argv[i];
        }
    }
    // Catches an option whose value is there but empty, as in "--folder=".
    if (choice.given && choice.error.isEmpty() && choice.folder.isEmpty())
        choice.error = QStringLiteral("После %1 не указана папка для результатов.").arg(QLatin1String(kOption));
    argc = kept;
    // The array must stay null-terminated at its new length; the slot exists because kept never
    // exceeds the old argc.
    argv[argc] = nullptr;
    return choice;
}

// With home "/home/user", both "Data" and "~/Data" give "/home/user/Data", and "~" alone gives
// home itself. Only these two forms of the tilde are expanded: "~other/Data" counts as an ordinary
// relative name.
QString resolve(const QString &folder, const QString &home)
{
    QString relative = folder;
    if (relative == u"~")
        return QDir::cleanPath(home);
    if (relative.startsWith(u"~/"))
        relative = relative.mid(2);
    if (QDir::isAbsolutePath(relative))
        return QDir::cleanPath(relative);
    return QDir::cleanPath(home + u'/' + relative);
}

// The steps share one error and each runs only while it is unset, so the first failure is the one
// reported. Entering the folder comes last: on failure the working folder is unchanged, though
// folders created on the way remain.
QString enter(const QString &path)
{
    const std::filesystem::path native = nativePath(path);
    const QString shown = QDir::toNativeSeparators(path);
    std::error_code error;
    std::filesystem::create_directories(native, error);
    // The last test separates two outcomes: if the check itself failed, its own error is kept, and
    // only a clean answer of "not a folder" is given the error for that.
    if (!error && !std::filesystem::is_directory(native, error) && !error)
        error = std::make_error_code(std::errc::not_a_directory);
#ifdef Q_OS_WIN
    // A folder the program may enter but not write to would let a respondent answer every
    // page and then fail to save. Windows says so only to a file created there: one that goes
    // when it is closed.
    if (!error) {
        // CREATE_NEW never overwrites a file. If the name is already taken, for instance by
        // another copy probing the same shared folder, that is not counted as a refusal.
        const std::wstring probe = (native / L"vespra-probe.tmp").wstring();
        const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h != INVALID_HANDLE_VALUE)
            CloseHandle(h);
        else if (GetLastError() == ERROR_WRITE_PROTECT)
            error = std::make_error_code(std::errc::read_only_file_system);
        else if (GetLastError() == ERROR_DISK_FULL)
            error = std::make_error_code(std::errc::no_space_on_device);
        else if (GetLastError() != ERROR_FILE_EXISTS)
            error = std::make_error_code(std::errc::permission_denied);
    }
#else
    // Here the folder's rights say whether the program may write to it.
    if (!error && ::access(QFile::encodeName(path).constData(), W_OK | X_OK) != 0)
        error = std::error_code(errno, std::generic_category());
#endif
    if (!error)
        std::filesystem::current_path(native, error);
    // Both values go into one arg() call, so a "%2" inside the folder's name is not mistaken for a
    // placeholder.
    if (error)
        return QStringLiteral("Ответы некуда сохранить: папка для результатов «%1» недоступна (%2).\n"
                              "Обратитесь к организатору анкетирования.")
            .arg(shown, reason(error));
    return {};
}

// argc and argv come back without the option even when a message is returned, so the caller can
// still build the application from them to show it.
QString enterFromArguments(int &argc, char **argv)
{
    const Choice choice = takeOption(argc, argv);
    if (!choice.error.isEmpty())
        return choice.error;
    if (!choice.given)
        return {};
    return enter(resolve(choice.folder, QDir::homePath()));
}

} // namespace results_folder
