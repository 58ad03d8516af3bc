#pragma once

#include <QString>
#include <QStringList>

// The location of a PostgreSQL store as its user writes it (a connection URI or a list of
// key=value settings): the forms of it that may be shown or remembered, and the texts in it
// that never may.
namespace collect::pg_uri {

// A connection URI for the screen: no password, whatever form it was given in.
QString displayUri(const QString &uri);
// The same URI with every other connection parameter it holds (sslmode, sslrootcert,
// application_name, options, …), for remembering it: still no password of any kind.
QString uriWithoutPassword(const QString &uri);

// The password libpq reads from the location ('' for none, or for a location it cannot read).
QString parsedPassword(const QString &uri);

// Every form in which the password of the location can appear: what libpq read, and the
// raw and decoded text of the URI's user information and password parameter (for a URI
// libpq could not read). Longest first.
QStringList secretsOf(const QString &uri, const QString &parsedPassword);

// The text with every secret replaced by "***".
QString scrubbed(QString text, const QStringList &secrets);

// Whether a location is libpq's keyword/value form ("host=db dbname=region user=me"), as psql
// takes it: it begins with one of libpq's keywords and an '='.
bool isKeywordValue(const QString &location);
// Whether libpq reads the keyword/value settings (a quote left open, a word without '=' it does not).
bool readableKeywordValue(const QString &location);
// The same settings as a connection URI ("postgresql://me@db/region"), the password (if any) as a
// parameter of it, so that the URI's handling (never shown, wiped, remembered without) holds.
QString keywordValueToUri(const QString &location);

// A URI whose host part holds more than one '@' has an unescaped '@' in its password, and
// libpq would take the rest of the password for the host name, to be shown in messages.
bool ambiguousUserInfo(const QString &uri);

} // namespace collect::pg_uri
