// Where a catalog lives: the SQLite file or the PostgreSQL URI, and the times it keeps.
#include "CatalogSql.h"

#include <QDate>
#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

namespace {
// since Qt passes options on as they are.
bool OptionAllowed(const QString &key)
{
    return key == QLatin1String("sslmode") || key == QLatin1String("connect_timeout")
           || key == QLatin1String("application_name");
}
} // namespace

bool TCatalogTarget::Parse(const QString &db, TCatalogTarget &t, QString &error)
{
    t = TCatalogTarget();
    if (db.isEmpty()) {
        error = QStringLiteral("no catalog given");
        return false;
    }
    const qsizetype scheme = db.indexOf(QLatin1String("://"));
    if (scheme < 0 || db.left(scheme).contains(QLatin1Char('/'))) {
        t.File = db;
        return true;
    }
    const QString name = db.left(scheme).toLower();
    if (name != QLatin1String("postgresql") && name != QLatin1String("postgres")) {
        error = QStringLiteral("a catalog is a SQLite file or a postgresql:// URI, not a %1:// one").arg(name);
        return false;
    }
    const QUrl url(db, QUrl::StrictMode);
    if (!url.isValid()) {
        error = QStringLiteral("the catalog URI cannot be read");
        return false;
    }
    t.Postgres = true;
    t.Host = url.host(QUrl::FullyDecoded);
    t.Port = url.port(-1);
    t.User = url.userName(QUrl::FullyDecoded);
    t.Password = url.password(QUrl::FullyDecoded);
    t.Database = url.path(QUrl::FullyDecoded);
    if (t.Database.startsWith(QLatin1Char('/')))
        t.Database.remove(0, 1);
    QStringList options;
    const QUrlQuery query(url);
    for (const auto &item : query.queryItems(QUrl::FullyDecoded)) {
        const QString &key = item.first;
        const QString &value = item.second;
        if (key == QLatin1String("host")) {
            t.Host = value;
        } else if (key == QLatin1String("port")) {
            bool ok = false;
            t.Port = value.toInt(&ok);
            if (!ok || t.Port <= 0 || t.Port > 65535) {
                error = QStringLiteral("the catalog URI's port must be a number from 1 to 65535");
                return false;
            }
        } else if (key == QLatin1String("user")) {
            t.User = value;
        } else if (key == QLatin1String("password")) {
            t.Password = value;
        } else if (key == QLatin1String("dbname")) {
            t.Database = value;
        } else if (OptionAllowed(key)) {
            static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_.-]+$"));
            if (!plain.match(value).hasMatch()) {
                error = QStringLiteral("the catalog URI's %1 takes letters, digits, '_', '.' and '-'").arg(key);
                return false;
            }
            options << key + QLatin1Char('=') + value;
        } else {
            error = QStringLiteral("the catalog URI has a setting this program does not know: %1").arg(key);
            return false;
        }
    }
    t.Options = options.join(QLatin1Char(';'));
    if (t.Database.isEmpty()) {
        error = QStringLiteral("the catalog URI names no database");
        return false;
    }
    return true;
}

QString TCatalogTarget::Display() const
{
    if (!Postgres)
        return File;
    const bool socket = Host.startsWith(QLatin1Char('/'));
    QString s = QStringLiteral("postgresql://");
    if (!socket) {
        if (!User.isEmpty())
            s += QString::fromLatin1(QUrl::toPercentEncoding(User)) + QLatin1Char('@');
        s += Host;
        if (Port > 0)
            s += QLatin1Char(':') + QString::number(Port);
    }
    s += QLatin1Char('/') + QString::fromLatin1(QUrl::toPercentEncoding(Database));
    QStringList query;
    if (socket)
        query << QStringLiteral("host=") + Host;
    if (socket && Port > 0)
        query << QStringLiteral("port=") + QString::number(Port);
    if (socket && !User.isEmpty())
        query << QStringLiteral("user=") + User;
    if (!query.isEmpty())
        s += QLatin1Char('?') + query.join(QLatin1Char('&'));
    return s;
}

bool ParseCatalogTime(const QString &text, qint64 &seconds)
{
    static const QRegularExpression form(QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2}) (\\d{2}):(\\d{2}):(\\d{2})$"));
    const QRegularExpressionMatch m = form.match(text);
    if (!m.hasMatch())
        return false;
    const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const int h = m.captured(4).toInt(), mi = m.captured(5).toInt(), s = m.captured(6).toInt();
    if (!d.isValid() || h > 23 || mi > 59 || s > 59)
        return false;
    seconds = QDate(1899, 12, 30).daysTo(d) * 86400 + h * 3600 + mi * 60 + s;
    return true;
}

void CatalogImpl::SetUpPostgres(QSqlDatabase &db, const TCatalogTarget &t)
{
    db.setHostName(t.Host);
    if (t.Port > 0)
        db.setPort(t.Port);
    db.setDatabaseName(t.Database);
    db.setUserName(t.User);
    db.setPassword(t.Password);
    db.setConnectOptions(t.Options);
}
