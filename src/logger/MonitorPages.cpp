#include "MonitorPages.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <cmath>

namespace {
void Metric(QByteArray &out, const char *name, const char *type, const char *help)
{
    out += QByteArray("# HELP ") + name + ' ' + help + '\n';
    out += QByteArray("# TYPE ") + name + ' ' + type + '\n';
}

void Sample(QByteArray &out, const char *name, qint64 value)
{
    out += QByteArray(name) + ' ' + QByteArray::number(value) + '\n';
}

// A whole number, or NaN while it is not known.
void KnownSample(QByteArray &out, const char *name, bool known, qint64 value)
{
    out += QByteArray(name) + ' ' + (known ? QByteArray::number(value) : QByteArray("NaN")) + '\n';
}

void Sample(QByteArray &out, const char *name, double value)
{
    out += QByteArray(name) + ' ' + (std::isnan(value) ? QByteArray("NaN") : QByteArray::number(value, 'f', 3)) + '\n';
}

double Seconds(const QDateTime &t)
{
    return t.isValid() ? double(t.toMSecsSinceEpoch()) / 1000.0 : std::nan("");
}

QJsonValue Json(const QDateTime &t)
{
    return t.isValid() ? QJsonValue(t.toUTC().toString(Qt::ISODateWithMs)) : QJsonValue();
}

QJsonValue Known(qint64 v)
{
    return v >= 0 ? QJsonValue(double(v)) : QJsonValue();
}

// Stream bytes as text a reader can trust: control bytes (C0 but tab, DEL, C1) as \xNN.
QString Visible(const QByteArray &bytes)
{
    QString s;
    s.reserve(bytes.size());
    for (const char c : bytes) {
        const uchar b = uchar(c);
        if ((b < 0x20 && b != '\t') || (b >= 0x7f && b < 0xa0))
            s += QStringLiteral("\\x%1").arg(b, 2, 16, QLatin1Char('0'));
        else
            s += QChar(b);
    }
    return s;
}

QString Html(const QString &text)
{
    return text.toHtmlEscaped();
}

QString Age(qint64 seconds)
{
    if (seconds < 0)
        return QStringLiteral("in %1 s").arg(-seconds);
    if (seconds < 120)
        return QStringLiteral("%1 s ago").arg(seconds);
    if (seconds < 7200)
        return QStringLiteral("%1 min ago").arg(seconds / 60);
    if (seconds < 2 * 86400)
        return QStringLiteral("%1 h ago").arg(seconds / 3600);
    return QStringLiteral("%1 days ago").arg(seconds / 86400);
}

// A Prometheus label value: backslash, quote and line end escaped.
QByteArray LabelValue(const QString &v)
{
    QByteArray out;
    for (const char c : v.toUtf8()) {
        if (c == '\\' || c == '"')
            out += '\\';
        if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

QString Bytes(qint64 n)
{
    if (n < 0)
        return QStringLiteral("not known");
    if (n >= qint64(1) << 30)
        return QStringLiteral("%1 GB").arg(double(n) / double(qint64(1) << 30), 0, 'f', 1);
    if (n >= qint64(1) << 20)
        return QStringLiteral("%1 MB").arg(double(n) / double(1 << 20), 0, 'f', 1);
    return QStringLiteral("%1 bytes").arg(n);
}
} // namespace

QByteArray MetricsText(const TLoggerStatus &s)
{
    QByteArray out;
    Metric(out, "varlune_build_info", "gauge", "1, with the program's version and the station's name as labels.");
    out += "varlune_build_info{version=\"" + LabelValue(s.Version) + "\",station=\"" + LabelValue(s.Station)
           + "\"} 1\n";
    Metric(out, "process_start_time_seconds", "gauge", "When the logger started, in seconds since 1970.");
    Sample(out, "process_start_time_seconds", Seconds(s.StartTime));
    Metric(out, "varlune_events_total", "counter",
           "Start records counted since the logger started, per channel and direction.");
    for (int n = 1; n <= TLoggerStatus::Channels; ++n) {
        out += "varlune_events_total{channel=\"" + QByteArray::number(n) + "\",direction=\"up\"} "
               + QByteArray::number(s.Up[n - 1]) + '\n';
        out += "varlune_events_total{channel=\"" + QByteArray::number(n) + "\",direction=\"down\"} "
               + QByteArray::number(s.Down[n - 1]) + '\n';
    }
    Metric(out, "varlune_events_in_progress", "gauge", "Events started and not yet finished.");
    Sample(out, "varlune_events_in_progress", qint64(s.EventsInProgress));
    Metric(out, "varlune_port_up", "gauge", "1 while the serial device is open and not lost.");
    Sample(out, "varlune_port_up", qint64(s.PortUp ? 1 : 0));
    Metric(out, "varlune_port_losses_total", "counter", "Times the serial device went away while logging.");
    Sample(out, "varlune_port_losses_total", s.PortLosses);
    Metric(out, "varlune_port_down_since_seconds", "gauge",
           "Since when the serial device is lost, in seconds since 1970 (NaN while it is up).");
    Sample(out, "varlune_port_down_since_seconds", Seconds(s.PortDownSince));
    Metric(out, "varlune_camera_configured", "gauge", "1 when pictures are to be taken with a camera named.");
    Sample(out, "varlune_camera_configured", qint64(s.CameraConfigured ? 1 : 0));
    Metric(out, "varlune_camera_up", "gauge", "1 while the camera streams pictures.");
    Sample(out, "varlune_camera_up", qint64(s.CameraUp ? 1 : 0));
    Metric(out, "varlune_last_picture_timestamp_seconds", "gauge",
           "When the last picture was saved, in seconds since 1970 (NaN before the first).");
    Sample(out, "varlune_last_picture_timestamp_seconds", Seconds(s.LastPictureTime));
    Metric(out, "varlune_camera_losses_total", "counter", "Times the camera stopped by itself.");
    Sample(out, "varlune_camera_losses_total", s.CameraLosses);
    Metric(out, "varlune_start_timestamp_seconds", "gauge", "When the logger started, in seconds since 1970.");
    Sample(out, "varlune_start_timestamp_seconds", Seconds(s.StartTime));
    Metric(out, "varlune_last_byte_timestamp_seconds", "gauge",
           "When the last byte came from the counter, in seconds since 1970 (NaN before the first).");
    Sample(out, "varlune_last_byte_timestamp_seconds", Seconds(s.LastByteTime));
    Metric(out, "varlune_last_event_timestamp_seconds", "gauge",
           "When the last start record came, in seconds since 1970 (NaN before the first).");
    Sample(out, "varlune_last_event_timestamp_seconds", Seconds(s.LastEventTime));
    Metric(out, "varlune_pending_bytes", "gauge", "Received text not yet written to the log.");
    Sample(out, "varlune_pending_bytes", s.PendingBytes);
    Metric(out, "varlune_log_bytes", "gauge", "Size of the log file after the last write (NaN when not known).");
    KnownSample(out, "varlune_log_bytes", s.LogBytes >= 0, s.LogBytes);
    Metric(out, "varlune_disk_free_bytes", "gauge", "Free space on the log's file system (NaN when not known).");
    KnownSample(out, "varlune_disk_free_bytes", s.DiskFreeBytes >= 0, s.DiskFreeBytes);
    Metric(out, "varlune_dropped_bytes_total", "counter", "Received bytes that never reach the log.");
    Sample(out, "varlune_dropped_bytes_total", s.DroppedBytes);
    Metric(out, "varlune_dropped_lines_total", "counter",
           "Received lines kept out of the log: no record (reason not_a_record) or longer than the reader takes "
           "(reason too_long).");
    Sample(out, "varlune_dropped_lines_total{reason=\"not_a_record\"}", s.DroppedNoiseLines);
    Sample(out, "varlune_dropped_lines_total{reason=\"too_long\"}", s.DroppedLines);
    Metric(out, "varlune_dropped_groups_total", "counter",
           "Completed groups of events dropped because too much text was pending.");
    Sample(out, "varlune_dropped_groups_total", s.DroppedGroups);
    Metric(out, "varlune_min_free_bytes", "gauge", "The free space below which the logger warns.");
    Sample(out, "varlune_min_free_bytes", s.MinFreeBytes);
    Metric(out, "varlune_log_writes_total", "counter", "Appends that reached the disk.");
    Sample(out, "varlune_log_writes_total", s.Writes);
    Metric(out, "varlune_log_write_failures_total", "counter", "Appends that failed.");
    Sample(out, "varlune_log_write_failures_total", s.WriteFailures);
    Metric(out, "varlune_clock_offset_seconds", "gauge",
           "The counter's clock at the last start record minus the PC clock (NaN before one came).");
    KnownSample(out, "varlune_clock_offset_seconds", s.HasClockOffset, s.ClockOffsetSeconds);
    Metric(out, "varlune_clock_synchronized", "gauge",
           "1 while the PC's clock is kept by time sync, 0 when it is not (NaN when not known).");
    KnownSample(out, "varlune_clock_synchronized", s.TimeSync != TLoggerStatus::TTimeSync::Unknown,
                s.TimeSync == TLoggerStatus::TTimeSync::Synchronized ? 1 : 0);
    return out;
}

QByteArray StatusJson(const TLoggerStatus &s)
{
    QJsonArray channels;
    for (int n = 1; n <= TLoggerStatus::Channels; ++n)
        channels.append(QJsonObject{{QStringLiteral("channel"), n},
                                    {QStringLiteral("up"), double(s.Up[n - 1])},
                                    {QStringLiteral("down"), double(s.Down[n - 1])},
                                    {QStringLiteral("up_today"), double(s.TodayUp[n - 1])},
                                    {QStringLiteral("down_today"), double(s.TodayDown[n - 1])}});
    QJsonArray recent;
    for (const QByteArray &e : s.RecentEvents)
        recent.append(QString::fromLatin1(e));
    const QJsonObject o{
        {QStringLiteral("station"), s.Station},
        {QStringLiteral("version"), s.Version},
        {QStringLiteral("today"), s.Today.isValid() ? QJsonValue(s.Today.toString(Qt::ISODate)) : QJsonValue()},
        {QStringLiteral("log_file"), s.LogFileName},
        {QStringLiteral("port"), QJsonObject{{QStringLiteral("device"), s.PortDevice},
                                             {QStringLiteral("up"), s.PortUp},
                                             {QStringLiteral("losses"), double(s.PortLosses)},
                                             {QStringLiteral("down_since"), Json(s.PortDownSince)}}},
        {QStringLiteral("camera"), QJsonObject{{QStringLiteral("name"), s.CameraName},
                                               {QStringLiteral("configured"), s.CameraConfigured},
                                               {QStringLiteral("up"), s.CameraUp},
                                               {QStringLiteral("losses"), double(s.CameraLosses)},
                                               {QStringLiteral("last_picture_time"), Json(s.LastPictureTime)}}},
        {QStringLiteral("clock_synchronized"), s.TimeSync == TLoggerStatus::TTimeSync::Unknown
                                                   ? QJsonValue()
                                                   : QJsonValue(s.TimeSync == TLoggerStatus::TTimeSync::Synchronized)},
        {QStringLiteral("channels"), channels},
        {QStringLiteral("events_in_progress"), s.EventsInProgress},
        {QStringLiteral("start_time"), Json(s.StartTime)},
        {QStringLiteral("last_byte_time"), Json(s.LastByteTime)},
        {QStringLiteral("last_event_time"), Json(s.LastEventTime)},
        {QStringLiteral("pending_bytes"), double(s.PendingBytes)},
        {QStringLiteral("log_bytes"), Known(s.LogBytes)},
        {QStringLiteral("disk_free_bytes"), Known(s.DiskFreeBytes)},
        {QStringLiteral("min_free_bytes"), double(s.MinFreeBytes)},
        {QStringLiteral("dropped_bytes"), double(s.DroppedBytes)},
        {QStringLiteral("dropped_lines"), double(s.DroppedLines + s.DroppedNoiseLines)},
        {QStringLiteral("dropped_lines_not_a_record"), double(s.DroppedNoiseLines)},
        {QStringLiteral("dropped_lines_too_long"), double(s.DroppedLines)},
        {QStringLiteral("last_drop"), s.LastDrop},
        {QStringLiteral("last_drop_time"), Json(s.LastDropTime)},
        {QStringLiteral("dropped_groups"), double(s.DroppedGroups)},
        {QStringLiteral("writes"), double(s.Writes)},
        {QStringLiteral("write_failures"), double(s.WriteFailures)},
        {QStringLiteral("last_write_error"), s.LastWriteError},
        {QStringLiteral("clock_offset_seconds"),
         s.HasClockOffset ? QJsonValue(double(s.ClockOffsetSeconds)) : QJsonValue()},
        {QStringLiteral("recent_events"), recent},
    };
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

QByteArray StatusPage(const TLoggerStatus &s, int refreshSeconds, const QDateTime &now)
{
    // A time as the office reads it: local, with its zone, and how long ago.
    const auto when = [&](const QDateTime &t) {
        if (!t.isValid())
            return QStringLiteral("none yet");
        const QDateTime local = t.toTimeZone(now.timeZone());
        return local.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss t")) + QStringLiteral(" (") + Age(t.secsTo(now))
               + QLatin1Char(')');
    };
    QString h;
    h += QStringLiteral("<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">\n");
    h += QStringLiteral("<meta http-equiv=\"refresh\" content=\"%1\">\n").arg(qMax(1, refreshSeconds));
    h += QStringLiteral("<title>Brenmoor Varlune logger</title>\n<style>body{font-family:sans-serif;margin:1em}"
                        "table{border-collapse:collapse}td,th{border:1px solid #999;padding:2px 8px}"
                        "td.n{text-align:right}.down{color:#b00;font-weight:bold}pre{background:#eee;padding:4px}"
                        "</style>\n</head><body>\n");
    h += QStringLiteral("<h1>Brenmoor Varlune logger%1</h1>\n<table id=\"state\">\n")
             .arg(s.Station.isEmpty() ? QString() : QStringLiteral(" at ") + Html(s.Station));
    auto row = [&](const char *id, const QString &label, const QString &value, bool bad = false) {
        h += QStringLiteral("<tr><th>%1</th><td id=\"%2\"%3>%4</td></tr>\n")
                 .arg(label, QLatin1String(id), bad ? QStringLiteral(" class=\"down\"") : QString(), value);
    };
    row("station", QStringLiteral("Station"), Html(s.Station));
    row("version", QStringLiteral("Version"), Html(s.Version));
    row("start", QStringLiteral("Started"), when(s.StartTime));
    row("log", QStringLiteral("Log file"), Html(s.LogFileName));
    row("port", QStringLiteral("Port"),
        Html(s.PortDevice) + (s.PortUp ? QStringLiteral(": up") : QStringLiteral(": down")), !s.PortUp);
    if (s.PortDownSince.isValid())
        row("portdown", QStringLiteral("Port down since"), when(s.PortDownSince), true);
    if (s.PortLosses > 0)
        row("portlosses", QStringLiteral("Port losses"), QString::number(s.PortLosses));
    row("camera", QStringLiteral("Camera"),
        s.CameraName.isEmpty() ? QStringLiteral("none")
                               : Html(s.CameraName) + (s.CameraUp ? QStringLiteral(": up") : QStringLiteral(": down")),
        !s.CameraName.isEmpty() && !s.CameraUp);
    if (s.CameraConfigured)
        row("lastpicture", QStringLiteral("Last picture"), when(s.LastPictureTime), !s.LastPictureTime.isValid());
    row("lastevent", QStringLiteral("Last event"), when(s.LastEventTime));
    row("lastbyte", QStringLiteral("Last byte"), when(s.LastByteTime));
    row("pending", QStringLiteral("Pending"), Bytes(s.PendingBytes));
    row("logsize", QStringLiteral("Log size"), Bytes(s.LogBytes));
    const bool synced = s.TimeSync == TLoggerStatus::TTimeSync::Synchronized;
    const QString sync = synced ? QStringLiteral("synchronised")
                         : s.TimeSync == TLoggerStatus::TTimeSync::NotSynchronized ? QStringLiteral("not synchronised")
                                                                                    : QStringLiteral("sync not known");
    row("clock", QStringLiteral("Counter clock"),
        (s.HasClockOffset ? QStringLiteral("%1 s from the PC's").arg(s.ClockOffsetSeconds)
                          : QStringLiteral("not known yet"))
            + QStringLiteral(" (PC clock %1)").arg(sync),
        (s.HasClockOffset && qAbs(s.ClockOffsetSeconds) > ClockOffsetWarnSeconds)
            || s.TimeSync == TLoggerStatus::TTimeSync::NotSynchronized);
    row("free", QStringLiteral("Free disk"), Bytes(s.DiskFreeBytes),
        s.DiskFreeBytes >= 0 && s.DiskFreeBytes < s.MinFreeBytes);
    if (s.DroppedBytes > 0)
        row("dropped", QStringLiteral("Dropped"),
            QStringLiteral("%1; lines kept out of the log: %2 that are no record, %3 too long")
                .arg(Bytes(s.DroppedBytes))
                .arg(s.DroppedNoiseLines)
                .arg(s.DroppedLines),
            true);
    if (!s.LastDrop.isEmpty())
        row("lastdrop", QStringLiteral("Last drop"), when(s.LastDropTime) + QStringLiteral(": ") + Html(s.LastDrop),
            true);
    if (!s.LastWriteError.isEmpty())
        row("writeerror", QStringLiteral("Write error"), Html(s.LastWriteError), true);
    h += QStringLiteral("</table>\n<h2>Counts</h2>\n<table id=\"counts\"><tr><th>Channel</th><th>Up today</th>"
                        "<th>Down today</th><th>Up since start</th><th>Down since start</th></tr>\n");
    for (int n = 1; n <= TLoggerStatus::Channels; ++n)
        h += QStringLiteral("<tr id=\"channel%1\"><td>Channel %1</td><td class=\"n\">%2</td><td class=\"n\">%3</td>"
                            "<td class=\"n\">%4</td><td class=\"n\">%5</td></tr>\n")
                 .arg(n)
                 .arg(s.TodayUp[n - 1])
                 .arg(s.TodayDown[n - 1])
                 .arg(s.Up[n - 1])
                 .arg(s.Down[n - 1]);
    h += QStringLiteral("</table>\n<h2>Recent events</h2>\n<pre id=\"recent\">");
    for (const QByteArray &e : s.RecentEvents)
        h += Html(Visible(e)) + QLatin1Char('\n');
    h += QStringLiteral("</pre>\n</body></html>\n");
    return h.toUtf8();
}

QString ServiceStatusLine(const TLoggerStatus &s)
{
    qint64 up = 0, down = 0;
    QStringList per;
    for (int n = 1; n <= TLoggerStatus::Channels; ++n) {
        up += s.Up[n - 1];
        down += s.Down[n - 1];
        per << QStringLiteral("%1: %2/%3").arg(n).arg(s.Up[n - 1]).arg(s.Down[n - 1]);
    }
    QString line =
        QStringLiteral("Up %1 Down %2 (channel up/down %3)").arg(up).arg(down).arg(per.join(QStringLiteral(", ")));
    if (!s.PortUp)
        line += QStringLiteral("; port %1 down").arg(s.PortDevice);
    if (!s.CameraName.isEmpty() && !s.CameraUp)
        line += QStringLiteral("; camera down");
    if (s.PendingBytes > 0)
        line += QStringLiteral("; %1 bytes pending").arg(s.PendingBytes);
    if (s.DroppedBytes > 0)
        line += QStringLiteral("; %1 bytes dropped").arg(s.DroppedBytes);
    if (!s.HttpProblem.isEmpty())
        line += QStringLiteral("; monitoring not up: %1").arg(s.HttpProblem);
    return line;
}

bool ParseListenAddress(const QString &text, QHostAddress &address, quint16 &port, QString &why)
{
    static const QRegularExpression re(QStringLiteral("^(?:\\[([0-9A-Fa-f:.]+)\\]|([^:\\[\\]]+)):([0-9]{1,5})$"));
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) {
        why = QStringLiteral("'%1' is not ADDRESS:PORT (for example 127.0.0.1:9100 or [::1]:9100)").arg(text);
        return false;
    }
    const uint p = m.captured(3).toUInt();
    if (p < 1 || p > 65535) {
        why = QStringLiteral("port %1 is not from 1 to 65535").arg(m.captured(3));
        return false;
    }
    const QString host = m.captured(1).isEmpty() ? m.captured(2) : m.captured(1);
    QHostAddress a;
    if (host == QLatin1String("localhost"))
        a = QHostAddress(QHostAddress::LocalHost);
    else if (!a.setAddress(host) || (m.captured(1).isEmpty() && a.protocol() == QAbstractSocket::IPv6Protocol)) {
        why = QStringLiteral("'%1' is not an IP address").arg(host);
        return false;
    }
    address = a;
    port = quint16(p);
    return true;
}
