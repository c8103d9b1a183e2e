#pragma once

#include "LoggerStatus.h"

#include <QByteArray>
#include <QDate>
#include <QHostAddress>
#include <QString>

// What the logger's monitoring endpoints answer, built from one status snapshot: plain
// functions, so the window and the headless logger serve the same bytes.

// Up and Down counted since the local day began: the totals less the totals when the
// date last changed (on the first day, everything since the start). Update it at least every second; events between
// midnight and the first update after it still count for the day before.
class TDailyCounts {
public:
    void Update(const TLoggerStatus &status, const QDate &today);
    QDate Day() const { return FDay; }
    qint64 Up(const TLoggerStatus &status, int channel) const; // channel 1 to 4
    qint64 Down(const TLoggerStatus &status, int channel) const;

private:
    QDate FDay;
    qint64 FUpAtStart[TLoggerStatus::Channels] = {0, 0, 0, 0};
    qint64 FDownAtStart[TLoggerStatus::Channels] = {0, 0, 0, 0};
};

// The Prometheus text format (version 0.0.4), every metric with its HELP and TYPE lines.
// Unknown values (no byte yet, free space not measured) are NaN.
QByteArray MetricsText(const TLoggerStatus &status);
// The same facts as one JSON object; unknown values are null.
QByteArray StatusJson(const TLoggerStatus &status, const TDailyCounts &today);
// A small page that reloads itself every refreshSeconds; every text from the stream or a
// file name is HTML-escaped.
QByteArray StatusPage(const TLoggerStatus &status, const TDailyCounts &today, int refreshSeconds = 5);

// One line for the service manager's status: the counts per channel, the port and what waits.
QString ServiceStatusLine(const TLoggerStatus &status);

// "ADDR:PORT" with an IPv4 address, "[IPv6]:PORT" or "localhost:PORT"; the address is
// required, so nothing listens where it was not asked to. False with the reason.
bool ParseListenAddress(const QString &text, QHostAddress &address, quint16 &port, QString &why);
