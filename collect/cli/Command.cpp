/*
 * Gives the verbs their common parsing, help, refusals and printing. parse() ends in one of three
 * ways: true to go on, false with ExitOk after help on stdout, or false with ExitUsage after
 * refuse() has written to stderr. A caller therefore returns *exit at once on false.
 */
#include "collect/cli/Command.h"

#include <QCommandLineParser>
#include <QRegularExpression>

namespace collect {
namespace {

// The command-line parser words its refusals in English; the ones it can give here, in Russian.
QString parserError(const QString &text)
{
    static const QRegularExpression unexpected(QStringLiteral("^Unexpected value after '(.*)'\\.$"));
    static const QRegularExpression missing(QStringLiteral("^Missing value after '(.*)'\\.$"));
    // Matched against the parser's whole message; a message of another form is returned as the
    // parser worded it.
    if (const QRegularExpressionMatch m = unexpected.match(text); m.hasMatch())
        return QStringLiteral("после %1 значение не указывается").arg(m.captured(1));
    if (const QRegularExpressionMatch m = missing.match(text); m.hasMatch())
        return QStringLiteral("после %1 нужно указать значение").arg(m.captured(1));
    return text;
}

} // namespace

QString Command::program() const
{
    return m_name.isEmpty() ? QStringLiteral("vespra-collect") : QStringLiteral("vespra-collect ") + m_name;
}

int Command::refuse(const QString &why) const
{
    // Both texts go in by one arg() call, so a "%1" typed by the user and quoted in why is not
    // taken for a place to fill.
    print(stderr, QStringLiteral("%1: %2\nСправка: %1 --help\n").arg(program(), why));
    return ExitUsage;
}

bool Command::parse(QCommandLineParser &parser, QStringList args, int *exit) const
{
    if (!m_name.isEmpty() && !args.isEmpty() && args.constFirst() == m_name)
        args.removeFirst();
    parser.addOption(
        QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")}, QStringLiteral("Показать эту справку.")));
    // The parser takes the first item for the program's name and does not read it as an argument,
    // so one is put in front.
    if (!parser.parse(QStringList{program()} + args)) {
        // The names come without dashes, which are put back by length: "x" is shown as -x, "foo"
        // as --foo.
        const QStringList unknown = parser.unknownOptionNames();
        *exit = refuse(
            !unknown.isEmpty()
                ? QStringLiteral("неизвестный параметр %1")
                      .arg((unknown.first().size() == 1 ? QStringLiteral("-") : QStringLiteral("--")) + unknown.first())
                : parserError(parser.errorText()));
        return false;
    }
    // Reached only when parsing succeeded, so --help beside an unknown option is still refused.
    if (parser.isSet(QStringLiteral("help"))) {
        QString text = parser.helpText();
        // The parser's first line names the program by its path, without the verb.
        const qsizetype options = text.indexOf(QLatin1String(" [options]"));
        // Done before the translation below, since it looks for the English "Usage: ". The mark
        // must lie on the first line; otherwise the text is left alone.
        if (text.startsWith(QLatin1String("Usage: ")) && options > 0 && options < text.indexOf(QLatin1Char('\n')))
            text.replace(0, options, QStringLiteral("Usage: ") + program());
        text.replace(QLatin1String("Usage:"), QStringLiteral("Использование:"))
            .replace(QLatin1String("[options]"), QStringLiteral("[параметры]"))
            .replace(QLatin1String("Options:"), QStringLiteral("Параметры:"))
            .replace(QLatin1String("Arguments:"), QStringLiteral("Аргументы:"));
        print(stdout, text + helpTail());
        *exit = ExitOk;
        return false;
    }
    return true;
}

QString Command::helpTail() const
{
    return {};
}

void Command::print(std::FILE *to, const QString &text)
{
    std::fputs(text.toUtf8().constData(), to);
    std::fflush(to);
}

void Command::say(const QString &line)
{
    print(stdout, line + QLatin1Char('\n'));
}

void Command::complain(const QString &line)
{
    print(stderr, line + QLatin1Char('\n'));
}

UpgradeNotice Command::upgradeNotice() const
{
    // The name is copied into the notice, which therefore does not depend on the command living
    // on.
    return [program = program()](int fromVersion, int toVersion) {
        complain(QStringLiteral("%1: %2").arg(program, upgradeText(toVersion)));
        const QString advice = upgradeAdvice(fromVersion, toVersion);
        if (!advice.isEmpty())
            complain(QStringLiteral("%1: %2").arg(program, advice));
    };
}

} // namespace collect
