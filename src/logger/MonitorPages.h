#pragma once

#include "LoggerStatus.h"

#include <QByteArray>
#include <QDate>
#include <QHostAddress>
#include <QString>

// What the logger's monitoring endpoints answer, built from one status snapshot: plain
// functions, so the window and the headless logger serve the same bytes.

// The Prometheus text format (version 0.0.4), every metric with its HELP and TYPE lines.
// Unknown values (no byte yet, free space not measured) are NaN.
QByteArray MetricsText(const TLoggerStatus &status);
// The same facts as one JSON object; unknown values are null.
QByteArray StatusJson(const TLoggerStatus &status);
// A small page that reloads itself every refreshSeconds; every text from the stream or a
// file name is HTML-escaped. Times show with their zone and age, as of now.
QByteArray StatusPage(const TLoggerStatus &status, int refreshSeconds = 5,
                      const QDateTime &now = QDateTime::currentDateTime());
// A counter clock this far from the PC's (seconds) is shown as wrong.
constexpr qint64 ClockOffsetWarnSeconds = 60;

// One line for the service manager's status: the counts per channel, the port and what waits.
QString ServiceStatusLine(const TLoggerStatus &status);

// "ADDR:PORT" with an IPv4 address, "[IPv6]:PORT" or "localhost:PORT"; the address is
// required, so nothing listens where it was not asked to. False with the reason.
bool ParseListenAddress(const QString &text, QHostAddress &address, quint16 &port, QString &why);
