#pragma once

#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// A private PostgreSQL 15 server for one test run: its cluster in a temporary folder, a
// unix socket in that folder and no TCP port, password login (scram) for one user. As
// root it runs as nobody. Stopped when destroyed.
class PgServer {
public:
    static QString BinDir() { return QStringLiteral("/usr/lib/postgresql/15/bin"); }
    // Empty when the server programs are there; else what is missing.
    static QString Missing();

    PgServer() = default;
    ~PgServer();
    PgServer(const PgServer &) = delete;
    PgServer &operator=(const PgServer &) = delete;

    // False with the reason in error.
    bool Start(QString &error);
    bool Running() const { return FServer && FServer->state() == QProcess::Running; }

    QString SocketDir() const { return FDir ? FDir->path() : QString(); }
    static QString User() { return QStringLiteral("varlune"); }
    static QString Password() { return QStringLiteral("s3cret-Pw"); }
    // A new empty database; its URI (no password in it) or empty on failure.
    QString NewDatabase(QString &error);

private:
    std::unique_ptr<QTemporaryDir> FDir;
    std::unique_ptr<QProcess> FServer;
    int FDatabases = 0;
};
