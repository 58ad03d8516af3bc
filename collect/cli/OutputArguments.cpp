#include "collect/cli/OutputArguments.h"

#include "collect/SurveyInfo.h"
#include "runner/ResultCodes.h"

#include <QDir>
#include <QFileInfo>

namespace collect {

bool parseOutputArguments(QStringList args, const QString &command, const QStringList &allowed, OutputArguments &a,
                          QString &error)
{
    if (!args.isEmpty() && args.first() == command)
        args.removeFirst();
    for (qsizetype i = 0; i < args.size(); ++i) {
        QString arg = args.at(i);
        QString value;
        bool inlineValue = false;
        if (arg.startsWith(QLatin1String("--")) && arg.contains(QLatin1Char('='))) {
            value = arg.mid(arg.indexOf(QLatin1Char('=')) + 1);
            arg = arg.left(arg.indexOf(QLatin1Char('=')));
            inlineValue = true;
        }
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            a.help = true;
            continue;
        }
        if (!allowed.contains(arg)) {
            error = QStringLiteral("Неизвестный параметр: %1").arg(args.at(i));
            return false;
        }
        if (arg == QLatin1String("--labels")) {
            if (inlineValue) {
                error = QStringLiteral("--labels не принимает значения.");
                return false;
            }
            a.labels = true;
            continue;
        }
        auto next = [&](QString &into) {
            if (inlineValue) {
                into = value;
                return true;
            }
            if (i + 1 >= args.size()) {
                error = QStringLiteral("После %1 нужно указать значение.").arg(arg);
                return false;
            }
            into = args.at(++i);
            return true;
        };
        auto surveyCode = [&](const QString &text) {
            bool ok = false;
            const int code = text.toInt(&ok);
            if (!ok || !survey(code)) {
                error = QStringLiteral("Нет анкеты с кодом «%1»: %2.").arg(text, codes::ValidSurveyCodes);
                return false;
            }
            a.surveys.push_back(code);
            return true;
        };
        if (arg == QLatin1String("--survey")) {
            QString v;
            if (!next(v))
                return false;
            for (const QString &part : v.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
                if (!surveyCode(part.trimmed()))
                    return false;
            }
            // export takes several codes after one --survey
            if (command == QLatin1String("export")) {
                while (!inlineValue && i + 1 < args.size() && !args.at(i + 1).startsWith(QLatin1String("--"))) {
                    if (!surveyCode(args.at(++i)))
                        return false;
                }
            }
        } else if (arg == QLatin1String("--db")) {
            if (!next(a.db))
                return false;
        } else if (arg == QLatin1String("--territory")) {
            QString v;
            if (!next(v))
                return false;
            bool ok = false;
            a.territory = v.toInt(&ok);
            if (!ok || a.territory < 1 || a.territory > codes::TerritoryCount) {
                error = QStringLiteral("Номер территории — от 1 до %1, а не «%2».").arg(codes::TerritoryCount).arg(v);
                return false;
            }
        } else if (arg == QLatin1String("--format")) {
            if (!next(a.format))
                return false;
            a.format = a.format.toLower();
            if (a.format != QLatin1String("xlsx") && a.format != QLatin1String("sav")
                && a.format != QLatin1String("csv")) {
                error = QStringLiteral("Формат «%1» неизвестен: xlsx, sav или csv.").arg(a.format);
                return false;
            }
        } else if (arg == QLatin1String("--encoding")) {
            if (!next(a.encoding))
                return false;
            a.encoding = a.encoding.toLower().remove(QLatin1Char('-'));
            if (a.encoding == QLatin1String("windows1251"))
                a.encoding = QStringLiteral("cp1251");
            if (a.encoding != QLatin1String("utf8") && a.encoding != QLatin1String("cp1251")) {
                error = QStringLiteral("Кодировка «%1» неизвестна: utf8 или cp1251.").arg(a.encoding);
                return false;
            }
        } else if (arg == QLatin1String("--delimiter")) {
            if (!next(a.delimiter))
                return false;
            if (a.delimiter == QLatin1String("tab") || a.delimiter == QLatin1String("\\t"))
                a.delimiter = QStringLiteral("\t");
            if (a.delimiter.size() != 1 || a.delimiter == QLatin1String("\"") || a.delimiter == QLatin1String("\r")
                || a.delimiter == QLatin1String("\n")) {
                error = QStringLiteral("Разделитель — один знак, не кавычка (например «;» или tab), а не «%1».")
                            .arg(a.delimiter);
                return false;
            }
        } else if (arg == QLatin1String("--out")) {
            if (!next(a.out))
                return false;
        }
    }
    if (!a.help && a.out.isEmpty()) {
        error = QStringLiteral("Укажите, куда записать результат: --out.");
        return false;
    }
    return true;
}

std::unique_ptr<Store> openStoreToRead(const QString &location, QString &error)
{
    if (!isServerLocation(location) && !QFileInfo(location).isFile()) {
        error = QStringLiteral("%1: базы данных нет (соберите файлы результатов командой vespra-collect или укажите --db).")
                    .arg(QDir::toNativeSeparators(location));
        return nullptr;
    }
    QString why;
    std::unique_ptr<Store> store = Store::open(location, &why);
    if (!store)
        error = QStringLiteral("Базу данных не удается открыть: %1").arg(why);
    return store;
}

} // namespace collect
