#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <archive.h>
#include <archive_entry.h>

#include <vector>

// Archives made in the tests with libarchive's own writer, and the one format it does not
// write (RAR), assembled from its published layout with stored members.
namespace archives {

struct Member
{
    QByteArray name;
    QByteArray bytes;
    qint64 zeros = 0;      // instead of bytes: this many zero bytes, written a megabyte at a time
    bool sizeKnown = true; // false: the header does not say how large it is (a streamed zip)
};

// format: "zip", "zip-stored", "7z", "tar", "tar.gz"; options such as "zip:encryption=aes256"
// with a passphrase. Empty where libarchive refused.
inline QString write(const QString &path, const QString &format, const std::vector<Member> &members,
                     const char *options = nullptr, const char *passphrase = nullptr)
{
    struct archive *a = archive_write_new();
    int r = ARCHIVE_OK;
    if (format == QLatin1String("zip") || format == QLatin1String("zip-stored")) {
        r = archive_write_set_format_zip(a);
        if (r == ARCHIVE_OK && format == QLatin1String("zip-stored"))
            r = archive_write_set_options(a, "zip:compression=store");
    } else if (format == QLatin1String("7z")) {
        r = archive_write_set_format_7zip(a);
    } else if (format == QLatin1String("tar")) {
        r = archive_write_set_format_pax_restricted(a);
    } else {
        r = archive_write_set_format_pax_restricted(a);
        if (r == ARCHIVE_OK)
            r = archive_write_add_filter_gzip(a);
    }
    if (r == ARCHIVE_OK && options)
        r = archive_write_set_options(a, options);
    if (r == ARCHIVE_OK && passphrase)
        r = archive_write_set_passphrase(a, passphrase);
    if (r == ARCHIVE_OK)
        r = archive_write_open_filename(a, QFile::encodeName(path).constData());
    for (const Member &m : members) {
        if (r != ARCHIVE_OK)
            break;
        struct archive_entry *e = archive_entry_new();
        archive_entry_set_pathname(e, m.name.constData());
        archive_entry_set_filetype(e, AE_IFREG);
        archive_entry_set_perm(e, 0644);
        if (m.sizeKnown)
            archive_entry_set_size(e, m.zeros > 0 ? m.zeros : m.bytes.size());
        archive_entry_set_mtime(e, 1700000000, 0);
        r = archive_write_header(a, e);
        archive_entry_free(e);
        if (r != ARCHIVE_OK)
            break;
        if (m.zeros > 0) {
            const QByteArray mega(1024 * 1024, '\0');
            for (qint64 left = m.zeros; left > 0 && r == ARCHIVE_OK; left -= mega.size()) {
                const qint64 n = std::min<qint64>(left, mega.size());
                if (archive_write_data(a, mega.constData(), size_t(n)) != n)
                    r = ARCHIVE_FATAL;
            }
        } else if (!m.bytes.isEmpty()
                   && archive_write_data(a, m.bytes.constData(), size_t(m.bytes.size())) != m.bytes.size()) {
            r = ARCHIVE_FATAL;
        }
    }
    const QString error = r == ARCHIVE_OK ? QString() : QString::fromUtf8(archive_error_string(a));
    if (archive_write_close(a) != ARCHIVE_OK && r == ARCHIVE_OK)
        r = ARCHIVE_FATAL;
    archive_write_free(a);
    return r == ARCHIVE_OK ? QString() : (error.isEmpty() ? QStringLiteral("write failed") : error);
}

inline quint32 crc32(const QByteArray &bytes)
{
    quint32 crc = 0xFFFFFFFFu;
    for (char c : bytes) {
        crc ^= quint8(c);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A RAR 4 archive of stored (uncompressed) members, as a Unix RAR writes one.
inline QByteArray rar4(const std::vector<Member> &members)
{
    auto le = [](QByteArray &out, quint32 v, int bytes) {
        for (int i = 0; i < bytes; ++i)
            out.append(char((v >> (8 * i)) & 0xFF));
    };
    auto block = [&le](quint8 type, quint16 flags, const QByteArray &body) {
        QByteArray h;
        h.append(char(type));
        le(h, flags, 2);
        le(h, quint32(7 + body.size()), 2);
        h += body;
        QByteArray out;
        le(out, crc32(h) & 0xFFFF, 2);
        return out + h;
    };
    QByteArray out("Rar!\x1a\x07\x00", 7);
    out += block(0x73, 0, QByteArray(6, '\0'));
    for (const Member &m : members) {
        QByteArray body;
        le(body, quint32(m.bytes.size()), 4); // packed size
        le(body, quint32(m.bytes.size()), 4); // unpacked size
        body.append(char(3));                 // made on Unix
        le(body, crc32(m.bytes), 4);
        le(body, 0x5A210000u, 4); // 2025-01-01, DOS time
        body.append(char(20));    // version needed: 2.0
        body.append(char(0x30));  // stored
        le(body, quint32(m.name.size()), 2);
        le(body, 0100644u, 4);
        body += m.name;
        out += block(0x74, 0x8000, body);
        out += m.bytes;
    }
    out += block(0x7B, 0x4000, QByteArray());
    return out;
}

} // namespace archives
