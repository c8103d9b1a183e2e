#include "PgServer.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>

#include <csignal>
#include <unistd.h>

namespace {
constexpr uid_t kNobody = 65534;

// The program and its arguments, run as nobody when we are root.
void Prepare(QProcess &p, const QString &program, const QStringList &args)
{
    if (::geteuid() == 0) {
        p.setProgram(QStringLiteral("setpriv"));
        p.setArguments(QStringList{QStringLiteral("--reuid=%1").arg(kNobody), QStringLiteral("--regid=%1").arg(kNobody),
                                   QStringLiteral("--clear-groups"), program}
                       + args);
    } else {
        p.setProgram(program);
        p.setArguments(args);
    }
}
} // namespace

QString PgServer::Missing()
{
    for (const char *p : {"initdb", "postgres"})
        if (!QFileInfo(BinDir() + QLatin1Char('/') + QLatin1String(p)).isExecutable())
            return QStringLiteral("PostgreSQL 15 is not installed (%1/%2 is missing)").arg(BinDir(), QLatin1String(p));
    if (::geteuid() == 0 && !QFileInfo(QStringLiteral("/usr/bin/setpriv")).isExecutable())
        return QStringLiteral("setpriv is missing, which runs the server as nobody");
    return QString();
}

PgServer::~PgServer()
{
    if (FServer && FServer->state() != QProcess::NotRunning) {
        // setpriv runs the server in its own process, so the signal reaches it: a fast shutdown.
        ::kill(pid_t(FServer->processId()), SIGINT);
        if (!FServer->waitForFinished(15000)) {
            FServer->kill();
            FServer->waitForFinished(5000);
        }
    }
    if (QSqlDatabase::contains(QStringLiteral("pgserver-admin")))
        QSqlDatabase::removeDatabase(QStringLiteral("pgserver-admin"));
}

bool PgServer::Start(QString &error)
{
    FDir = std::make_unique<QTemporaryDir>(QStringLiteral("/tmp/varlune-pg-XXXXXX"));
    if (!FDir->isValid()) {
        error = QStringLiteral("no temporary folder");
        return false;
    }
    const QString dir = FDir->path();
    if (::geteuid() == 0 && ::chown(QFile::encodeName(dir).constData(), kNobody, kNobody) != 0) {
        error = QStringLiteral("cannot give %1 to nobody").arg(dir);
        return false;
    }
    const QString pwfile = dir + QStringLiteral("/pw");
    {
        QFile f(pwfile);
        if (!f.open(QIODevice::WriteOnly) || f.write(Password().toUtf8() + '\n') < 0) {
            error = QStringLiteral("cannot write %1").arg(pwfile);
            return false;
        }
    }
    if (::geteuid() == 0 && ::chown(QFile::encodeName(pwfile).constData(), kNobody, kNobody) != 0) {
        error = QStringLiteral("cannot give %1 to nobody").arg(pwfile);
        return false;
    }
    QProcess init;
    Prepare(init, BinDir() + QStringLiteral("/initdb"),
            {QStringLiteral("-D"), dir + QStringLiteral("/data"), QStringLiteral("-U"), User(),
             QStringLiteral("--pwfile=") + pwfile, QStringLiteral("--auth=scram-sha-256"), QStringLiteral("-E"),
             QStringLiteral("UTF8"), QStringLiteral("--no-sync")});
    init.start();
    if (!init.waitForFinished(60000) || init.exitCode() != 0) {
        error = QStringLiteral("initdb failed: ") + QString::fromLocal8Bit(init.readAllStandardError());
        return false;
    }
    FServer = std::make_unique<QProcess>();
    FServer->setProcessChannelMode(QProcess::MergedChannels);
    FServer->setStandardOutputFile(dir + QStringLiteral("/server.log"));
    Prepare(*FServer, BinDir() + QStringLiteral("/postgres"),
            {QStringLiteral("-D"), dir + QStringLiteral("/data"), QStringLiteral("-k"), dir, QStringLiteral("-c"),
             QStringLiteral("listen_addresses="), QStringLiteral("-c"), QStringLiteral("fsync=off"),
             QStringLiteral("-c"), QStringLiteral("max_connections=40")});
    FServer->start();
    if (!FServer->waitForStarted(10000)) {
        error = QStringLiteral("the server did not start");
        return false;
    }
    // Ready once it takes a login, within a bound.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), QStringLiteral("pgserver-admin"));
    db.setHostName(dir);
    db.setDatabaseName(QStringLiteral("postgres"));
    db.setUserName(User());
    db.setPassword(Password());
    const QDeadlineTimer deadline(30000);
    while (!db.open()) {
        if (deadline.hasExpired() || FServer->state() != QProcess::Running) {
            QFile log(dir + QStringLiteral("/server.log"));
            log.open(QIODevice::ReadOnly);
            error = QStringLiteral("the server does not take logins: ") + db.lastError().text() + QLatin1Char(' ')
                    + QString::fromLocal8Bit(log.readAll().right(2000));
            return false;
        }
        QThread::msleep(100);
    }
    return true;
}

QString PgServer::NewDatabase(QString &error)
{
    QSqlDatabase db = QSqlDatabase::database(QStringLiteral("pgserver-admin"));
    const QString name = QStringLiteral("catalog%1").arg(++FDatabases);
    QSqlQuery q(db);
    // The name is made here, never taken from outside.
    if (!q.exec(QStringLiteral("CREATE DATABASE ") + name)) {
        error = q.lastError().text();
        return QString();
    }
    return QStringLiteral("postgresql:///%1?host=%2&user=%3").arg(name, SocketDir(), User());
}
