/*
 * Reads PostgreSQL locations with libpq's own parser and either rebuilds them without their
 * secrets or gathers those secrets for hiding in other text. Both URI forms come from
 * rebuiltUri(), which starts afresh from the parsed settings instead of cutting the password out
 * of the text. secretsOf() joins the password libpq read with what it finds in the raw text, and
 * scrubbed() depends on the order of that list.
 */
#include "collect/PgUri.h"

#include <QRegularExpression>
#include <QUrl>

#include <libpq-fe.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace collect::pg_uri {
namespace {

struct OptionsDeleter
{
    // One call releases the whole array with its strings, so values are copied into QStrings while
    // the Options still lives.
    void operator()(PQconninfoOption *o) const { PQconninfoFree(o); }
};
using Options = std::unique_ptr<PQconninfoOption, OptionsDeleter>;

QString percentDecoded(const QString &text)
{
    return QUrl::fromPercentEncoding(text.toUtf8());
}

// The location rebuilt from what libpq reads of it: user, host, port and database, and with
// allParameters every other setting but the secrets.
QString rebuiltUri(const QString &uri, bool allParameters)
{
    char *parseError = nullptr;
    Options options(PQconninfoParse(uri.toUtf8().constData(), &parseError));
    if (!options || ambiguousUserInfo(uri)) {
        PQfreemem(parseError);
        // Not readable as a URI: show only its scheme, since anything after it may be the password.
        const qsizetype colon = uri.indexOf(QLatin1Char(':'));
        return (colon > 0 ? uri.left(colon) : QStringLiteral("postgresql")) + QStringLiteral("://…");
    }
    const auto enc = [](const QString &s, const char *keep = "") {
        return QString::fromUtf8(QUrl::toPercentEncoding(s, keep));
    };
    QString user, host, port, dbname;
    QStringList others;
    for (PQconninfoOption *o = options.get(); o->keyword; ++o) {
        // libpq lists every setting it knows and leaves the value null where the location gives
        // none.
        if (!o->val)
            continue;
        const QString key = QString::fromUtf8(o->keyword);
        const QString value = QString::fromUtf8(o->val);
        if (key == QLatin1String("user"))
            user = value;
        else if (key == QLatin1String("host"))
            host = value;
        else if (key == QLatin1String("port"))
            port = value;
        else if (key == QLatin1String("dbname"))
            dbname = value;
        // libpq marks its secrets ("password", "sslpassword") to be hidden from dialogs.
        else if (allParameters && !(o->dispchar && std::strchr(o->dispchar, '*')))
            others << enc(key) + QLatin1Char('=') + enc(value, "/");
    }
    QString out = QStringLiteral("postgresql://");
    QStringList query;
    const bool socket = host.isEmpty() || host.startsWith(QLatin1Char('/')) || host.contains(QLatin1String(",/"));
    if (!user.isEmpty())
        out += enc(user) + QLatin1Char('@');
    if (socket) {
        if (!host.isEmpty())
            query << QStringLiteral("host=") + enc(host, "/,");
        if (!port.isEmpty())
            query << QStringLiteral("port=") + enc(port, ",");
    } else {
        out += enc(host, ",[]:");
        if (!port.isEmpty() && !host.contains(QLatin1Char(',')))
            out += QLatin1Char(':') + enc(port);
        else if (!port.isEmpty())
            query << QStringLiteral("port=") + enc(port, ",");
    }
    out += QLatin1Char('/') + enc(dbname);
    query += others;
    if (!query.isEmpty())
        out += QLatin1Char('?') + query.join(QLatin1Char('&'));
    return out;
}

} // namespace

QString displayUri(const QString &uri)
{
    return rebuiltUri(uri, false);
}

QString uriWithoutPassword(const QString &uri)
{
    return rebuiltUri(uri, true);
}

QString parsedPassword(const QString &uri)
{
    const Options options(PQconninfoParse(uri.toUtf8().constData(), nullptr));
    if (!options)
        return QString();
    QString password;
    for (PQconninfoOption *o = options.get(); o->keyword; ++o) {
        if (o->val && qstrcmp(o->keyword, "password") == 0)
            password = QString::fromUtf8(o->val);
    }
    return password;
}

QStringList secretsOf(const QString &uri, const QString &parsedPassword)
{
    QStringList out;
    if (!parsedPassword.isEmpty())
        out << parsedPassword;
    static const QRegularExpression userInfo(QStringLiteral("^[A-Za-z]+://([^/?#]*)@"));
    const QRegularExpressionMatch u = userInfo.match(uri);
    if (u.hasMatch()) {
        const QString info = u.captured(1);
        const qsizetype colon = info.indexOf(QLatin1Char(':'));
        if (colon >= 0) {
            const QString raw = info.mid(colon + 1);
            out << raw << percentDecoded(raw);
        }
    }
    static const QRegularExpression parameter(QStringLiteral("[?&]password=([^&#]*)"));
    for (auto it = parameter.globalMatch(uri); it.hasNext();) {
        const QString raw = it.next().captured(1);
        out << raw << percentDecoded(raw);
    }
    // An empty text must not stay: QString::replace() would insert "***" around every character in
    // scrubbed().
    out.removeAll(QString());
    out.removeDuplicates();
    // Longest first, so a password that holds a shorter one is hidden whole.
    std::sort(out.begin(), out.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return out;
}

QString scrubbed(QString text, const QStringList &secrets)
{
    // Replaced in the order given: with "abc" before "abcd", the text "abcd" would become "***d".
    for (const QString &s : secrets)
        text.replace(s, QStringLiteral("***"));
    return text;
}

bool isKeywordValue(const QString &location)
{
    static const QRegularExpression lead(QStringLiteral("^\\s*([A-Za-z_]+)\\s*="));
    const QRegularExpressionMatch m = lead.match(location);
    if (!m.hasMatch())
        return false;
    const Options all(PQconninfoParse("", nullptr));
    bool known = false;
    // The keywords come from the libpq in use and are compared with exact case. The array is
    // tested before o is read, since it is null when libpq runs out of memory.
    for (PQconninfoOption *o = all.get(); all && o->keyword && !known; ++o)
        known = m.captured(1) == QLatin1String(o->keyword);
    return known;
}

bool readableKeywordValue(const QString &location)
{
    char *parseError = nullptr;
    const Options options(PQconninfoParse(location.toUtf8().constData(), &parseError));
    PQfreemem(parseError);
    return bool(options);
}

// Unlike rebuiltUri(), this keeps the password. Every setting but the database goes into the
// query, its value fully encoded so that an '&' or '=' in it cannot end the parameter.
QString keywordValueToUri(const QString &location)
{
    const Options options(PQconninfoParse(location.toUtf8().constData(), nullptr));
    if (!options)
        return QStringLiteral("postgresql://");
    QString dbname;
    QStringList query;
    for (PQconninfoOption *o = options.get(); o->keyword; ++o) {
        if (!o->val)
            continue;
        const QString value = QString::fromUtf8(QUrl::toPercentEncoding(QString::fromUtf8(o->val)));
        if (qstrcmp(o->keyword, "dbname") == 0)
            dbname = value;
        else
            query << QString::fromUtf8(o->keyword) + QLatin1Char('=') + value;
    }
    return QStringLiteral("postgresql:///") + dbname + (query.isEmpty() ? QString() : QLatin1Char('?') + query.join(QLatin1Char('&')));
}

bool ambiguousUserInfo(const QString &uri)
{
    const qsizetype start = uri.indexOf(QLatin1String("://"));
    if (start < 0)
        return false;
    qsizetype end = uri.size();
    for (const QChar c : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = uri.indexOf(c, start + 3);
        if (at >= 0)
            end = std::min(end, at);
    }
    return uri.mid(start + 3, end - start - 3).count(QLatin1Char('@')) > 1;
}

} // namespace collect::pg_uri
