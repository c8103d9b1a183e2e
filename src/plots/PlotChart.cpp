#include "PlotChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QCategoryAxis>
#include <QChart>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFileInfo>
#include <QGraphicsScene>
#include <QGraphicsLayout>
#include <QImage>
#include <QLineSeries>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QScatterSeries>
#include <QStackedBarSeries>
#include <QSvgGenerator>
#include <QValueAxis>
#include "eventlog/EventCounts.h"
#include "platform/Exception.h"
#include "platform/OutputFile.h"
#include <algorithm>
#include <cmath>

namespace {
const QColor kChannelColours[4] = {QColor(200, 0, 0), QColor(0, 0, 200), QColor(0, 128, 0), QColor(200, 160, 0)};
const QColor kCallColours[4] = {QColor(0, 150, 0), QColor(210, 0, 0), QColor(0, 90, 210), QColor(140, 140, 140)};

qint64 Msecs(qint64 seconds)
{
    const qint64 day = seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
    return QDateTime(QDate(1899, 12, 30).addDays(day), QTime(0, 0).addSecs(int(seconds - day * 86400)))
        .toMSecsSinceEpoch();
}

// The ranges of the signal plots: x (msecs, or hours of day) and y (signal size).
struct TRanges {
    double X0 = 0, X1 = 1, Y0 = 0, Y1 = 100;
};
TRanges PointRanges(const TPlotData &data, TPlotKind kind)
{
    TRanges r;
    int top = 10;
    qint64 lo = 0, hi = 0;
    bool any = false;
    for (const TPlotData::TPoint &p : data.Points()) {
        top = std::max<int>(top, p.Signal);
        lo = any ? std::min(lo, p.Start) : p.Start;
        hi = any ? std::max(hi, p.Start) : p.Start;
        any = true;
    }
    r.Y1 = std::ceil((top + 1) / 50.0) * 50;
    if (kind == TPlotKind::SignalHour) {
        r.X1 = 24;
    } else {
        // Seconds: the axis shows the ends' local times, the points go between them.
        r.X0 = double(lo);
        r.X1 = double(std::max(hi, lo + 3600));
    }
    return r;
}

QFont AxisFont()
{
    QFont f;
    f.setPointSizeF(10);
    return f;
}

void Style(QAbstractAxis *axis, const QString &title)
{
    axis->setTitleText(title);
    axis->setLabelsFont(AxisFont());
    QFont t = AxisFont();
    t.setBold(true);
    axis->setTitleFont(t);
}

// A line of the chart, two pixels wide; coloured once it is added, since the chart's theme
// colours each series as it comes in.
QLineSeries *AddLine(QChart *chart, const QString &name, const QColor &colour)
{
    auto *s = new QLineSeries;
    s->setName(name);
    chart->addSeries(s);
    QPen pen(colour);
    pen.setWidth(2);
    s->setPen(pen);
    return s;
}

QValueAxis *ValueAxis(const QString &title, double lo, double hi)
{
    auto *a = new QValueAxis;
    Style(a, title);
    a->setRange(lo, hi);
    a->applyNiceNumbers();
    a->setLabelFormat(QStringLiteral("%g"));
    return a;
}
} // namespace

QChart *MakePlotChart(const TPlotData &data, TPlotKind kind, const QString &title)
{
    auto *chart = new QChart;
    chart->setTitle(title);
    QFont tf;
    tf.setPointSizeF(13);
    tf.setBold(true);
    chart->setTitleFont(tf);
    chart->legend()->setFont(AxisFont());
    chart->legend()->setAlignment(Qt::AlignBottom);
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    switch (kind) {
    case TPlotKind::Daily: {
        const auto span = data.DaySpan();
        auto *up = new QBarSet(QStringLiteral("Up"));
        auto *down = new QBarSet(QStringLiteral("Down"));
        auto *bars = new QStackedBarSeries;
        bars->append(up);
        bars->append(down);
        bars->setBarWidth(0.8);
        chart->addSeries(bars);
        up->setColor(kCallColours[0]);
        down->setColor(kCallColours[1]);
        auto *net = AddLine(chart, QStringLiteral("Net"), Qt::black);
        auto *run = AddLine(chart, QStringLiteral("Cumulative net (right axis)"), QColor(120, 0, 160));
        int top = 1, bottom = 0;
        qint64 cumulative = 0, runLo = 0, runHi = 1;
        for (size_t i = 0; i < span.size(); ++i) {
            const TPlotData::TDay &d = span[i].second;
            *up << d.Up;
            *down << -d.Down;
            net->append(double(i), d.Up - d.Down);
            cumulative += d.Up - d.Down;
            run->append(double(i), double(cumulative));
            top = std::max(top, d.Up);
            bottom = std::min(bottom, -d.Down);
            runLo = std::min(runLo, cumulative);
            runHi = std::max(runHi, cumulative);
        }
        auto *x = new QCategoryAxis;
        Style(x, QStringLiteral("Date"));
        x->setRange(-0.5, std::max<double>(0.5, double(span.size()) - 0.5));
        x->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
        const size_t step = std::max<size_t>(1, span.size() / 10);
        for (size_t i = 0; i < span.size(); i += step)
            x->append(TEventCounts::PeriodText(span[i].first, TCountPeriod::Day).mid(5), double(i));
        x->setLabelsAngle(-45);
        chart->addAxis(x, Qt::AlignBottom);
        auto *y = ValueAxis(QStringLiteral("Fish per day (down below 0)"), bottom, top);
        chart->addAxis(y, Qt::AlignLeft);
        auto *y2 = ValueAxis(QStringLiteral("Cumulative net run (fish)"), double(runLo), double(runHi));
        chart->addAxis(y2, Qt::AlignRight);
        for (QAbstractSeries *s : {static_cast<QAbstractSeries *>(bars), static_cast<QAbstractSeries *>(net)}) {
            s->attachAxis(x);
            s->attachAxis(y);
        }
        run->attachAxis(x);
        run->attachAxis(y2);
        break;
    }
    case TPlotKind::Diel: {
        auto *x = ValueAxis(QStringLiteral("Hour of day (h)"), 0, 23);
        x->setRange(0, 23); // whole hours, not rounded out
        x->setTickCount(24);
        x->setLabelFormat(QStringLiteral("%d"));
        int top = 1;
        std::vector<QLineSeries *> lines;
        for (int c = 1; c <= 4; ++c) {
            if (!data.Filter().Channels.empty()
                && std::find(data.Filter().Channels.begin(), data.Filter().Channels.end(), c)
                       == data.Filter().Channels.end())
                continue;
            auto *s = AddLine(chart, QStringLiteral("Channel %1").arg(c), kChannelColours[c - 1]);
            s->setPointsVisible(true);
            for (int h = 0; h < 24; ++h) {
                s->append(h, data.Diel()[size_t(h)][size_t(c - 1)]);
                top = std::max(top, data.Diel()[size_t(h)][size_t(c - 1)]);
            }
            lines.push_back(s);
        }
        auto *y = ValueAxis(QStringLiteral("Fish (all days)"), 0, top);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        for (QLineSeries *s : lines) {
            s->attachAxis(x);
            s->attachAxis(y);
        }
        break;
    }
    case TPlotKind::SignalDate:
    case TPlotKind::SignalHour: {
        const TRanges r = PointRanges(data, kind);
        QAbstractAxis *x = nullptr;
        if (kind == TPlotKind::SignalHour) {
            auto *v = ValueAxis(QStringLiteral("Time of day (h)"), 0, 24);
            v->setRange(0, 24); // the points are placed on this range, not a rounded one
            v->setTickCount(13);
            v->setLabelFormat(QStringLiteral("%d"));
            x = v;
        } else {
            auto *d = new QDateTimeAxis;
            Style(d, QStringLiteral("Date"));
            d->setFormat(QStringLiteral("dd MMM"));
            d->setTickCount(8);
            d->setRange(QDateTime::fromMSecsSinceEpoch(Msecs(qint64(r.X0))),
                        QDateTime::fromMSecsSinceEpoch(Msecs(qint64(r.X1))));
            x = d;
        }
        auto *y = new QValueAxis;
        Style(y, QStringLiteral("Signal size (counter units)"));
        y->setRange(r.Y0, r.Y1);
        y->setTickCount(int(r.Y1 / 50) + 1 <= 11 ? int(r.Y1 / 50) + 1 : 11);
        y->setLabelFormat(QStringLiteral("%d"));
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        // The legend's markers: the points themselves are painted by DrawPlotPoints.
        for (int c = 0; c < 4; ++c) {
            auto *s = new QScatterSeries;
            s->setName(CallName(TCall(c)));
            s->setColor(kCallColours[c]);
            s->setBorderColor(kCallColours[c]);
            s->setMarkerSize(8);
            chart->addSeries(s);
            s->setColor(kCallColours[c]);
            s->setBorderColor(kCallColours[c]);
            s->attachAxis(x);
            s->attachAxis(y);
        }
        break;
    }
    case TPlotKind::SignalHist: {
        const TSizeCounts &h = data.Histogram();
        const TSizeBounds &b = h.Bounds();
        auto *bars = new QBarSeries;
        int top = 1;
        std::array<std::vector<int>, 4> per;
        for (auto &v : per)
            v.assign(size_t(b.Classes()), 0);
        for (const auto &[key, classes] : h.Table())
            for (size_t k = 0; k < classes.size(); ++k)
                for (int c = 0; c < 4; ++c)
                    per[size_t(c)][k] += classes[k][size_t(c)].Up + classes[k][size_t(c)].Down;
        for (int c = 1; c <= 4; ++c) {
            if (!data.Filter().Channels.empty()
                && std::find(data.Filter().Channels.begin(), data.Filter().Channels.end(), c)
                       == data.Filter().Channels.end())
                continue;
            auto *set = new QBarSet(QStringLiteral("Channel %1").arg(c));
            set->setColor(kChannelColours[c - 1]);
            for (int v : per[size_t(c - 1)]) {
                *set << v;
                top = std::max(top, v);
            }
            bars->append(set);
        }
        chart->addSeries(bars);
        for (QBarSet *set : bars->barSets())
            set->setColor(kChannelColours[set->label().back().digitValue() - 1]);
        auto *x = new QBarCategoryAxis;
        Style(x, QStringLiteral("Signal size class from (counter units)"));
        QStringList names; // the classes' lower bounds: whole names do not fit under 21 bars
        for (int k = 0; k < b.Classes(); ++k)
            names << (k == 0 ? QStringLiteral("0") : QString::number(b.Bounds[size_t(k - 1)]))
                         + (k == b.Classes() - 1 ? QStringLiteral("+") : QString());
        x->append(names);
        auto *y = ValueAxis(QStringLiteral("Fish"), 0, top);
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        bars->attachAxis(x);
        bars->attachAxis(y);
        break;
    }
    case TPlotKind::Conductivity: {
        auto *s = AddLine(chart, QStringLiteral("Mean conductivity of the hour"), QColor(0, 100, 160));
        double lo = 0, hi = 1;
        bool any = false;
        qint64 first = 0, last = 3600;
        for (const auto &[hour, h] : data.ConductivityByHour()) {
            const double v = h.Sum / h.Count;
            s->append(double(Msecs(hour * 3600)), v);
            lo = any ? std::min(lo, v) : v;
            hi = any ? std::max(hi, v) : v;
            first = any ? first : hour * 3600;
            last = hour * 3600;
            any = true;
        }
        auto *x = new QDateTimeAxis;
        Style(x, QStringLiteral("Date"));
        x->setFormat(QStringLiteral("dd MMM"));
        x->setTickCount(8);
        x->setRange(QDateTime::fromMSecsSinceEpoch(Msecs(first)),
                    QDateTime::fromMSecsSinceEpoch(Msecs(std::max(last, first + 3600))));
        auto *y = ValueAxis(QStringLiteral("Conductivity (counter units)"), std::floor(lo), std::ceil(hi + 1));
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        s->attachAxis(x);
        s->attachAxis(y);
        break;
    }
    }
    return chart;
}

void DrawPlotPoints(QPainter &painter, const QChart &chart, const TPlotData &data, TPlotKind kind)
{
    if (kind != TPlotKind::SignalDate && kind != TPlotKind::SignalHour)
        return;
    const QRectF area = chart.plotArea();
    const int w = int(area.width()), h = int(area.height());
    if (w < 2 || h < 2)
        return;
    const TRanges r = PointRanges(data, kind);
    // One image, a 3 by 3 block per point: a point drawn where another already is costs
    // nothing more, however many a season holds.
    QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    auto *bits = reinterpret_cast<QRgb *>(img.bits());
    const qsizetype stride = img.bytesPerLine() / 4;
    const QRgb colours[4] = {kCallColours[0].rgba(), kCallColours[1].rgba(), kCallColours[2].rgba(),
                             kCallColours[3].rgba()};
    const double sx = (w - 1) / (r.X1 - r.X0), sy = (h - 1) / (r.Y1 - r.Y0);
    // Events first and dummies, then fish over them.
    for (const int pass : {0, 1}) {
        for (const TPlotData::TPoint &p : data.Points()) {
            const bool fish = p.Call == TCall::Up || p.Call == TCall::Down;
            if (fish != (pass == 1))
                continue;
            double xv;
            if (kind == TPlotKind::SignalHour) {
                const qint64 s = p.Start % 86400;
                xv = double(s < 0 ? s + 86400 : s) / 3600.0;
            } else {
                xv = double(p.Start);
            }
            const int px = int((xv - r.X0) * sx), py = int((r.Y1 - p.Signal) * sy);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int x = px + dx, y = py + dy;
                    if (x >= 0 && x < w && y >= 0 && y < h)
                        bits[y * stride + x] = colours[int(p.Call)];
                }
        }
    }
    painter.drawImage(area.topLeft(), img);
}

bool WritePlotFile(const TPlotData &data, TPlotKind kind, const QString &title, const QString &path, QSize size,
                   QString &error)
{
    const QString ext = QFileInfo(path).suffix().toLower();
    if (ext != QLatin1String("png") && ext != QLatin1String("svg") && ext != QLatin1String("pdf")) {
        error = QStringLiteral("%1: the picture is .png, .svg or .pdf").arg(path);
        return false;
    }
    QGraphicsScene scene;
    QChart *chart = MakePlotChart(data, kind, title);
    scene.addItem(chart);
    chart->setGeometry(QRectF(QPointF(0, 0), QSizeF(size)));
    scene.setSceneRect(QRectF(QPointF(0, 0), QSizeF(size)));
    chart->layout()->activate();
    const QRectF all(QPointF(0, 0), QSizeF(size));
    auto paint = [&](QPainter &p) {
        p.setRenderHint(QPainter::Antialiasing);
        scene.render(&p, all, all);
        DrawPlotPoints(p, *chart, data, kind);
    };
    // Written beside the target and renamed into place when complete, as every output is.
    try {
        WriteOutputVia(path, [&](const QString &scratch) {
            bool ok = true;
            if (ext == QLatin1String("png")) {
                QImage img(size, QImage::Format_RGB32);
                img.fill(Qt::white);
                {
                    QPainter p(&img);
                    paint(p);
                }
                ok = img.save(scratch, "PNG");
            } else if (ext == QLatin1String("svg")) {
                QSvgGenerator svg;
                svg.setFileName(scratch);
                svg.setSize(size);
                svg.setViewBox(QRect(QPoint(0, 0), size));
                svg.setTitle(title);
                QPainter p;
                ok = p.begin(&svg);
                if (ok) {
                    p.fillRect(all, Qt::white);
                    paint(p);
                    ok = p.end();
                }
            } else {
                QPdfWriter pdf(scratch);
                pdf.setResolution(72);
                pdf.setPageSize(QPageSize(QSizeF(size), QPageSize::Point, QString(), QPageSize::ExactMatch));
                pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
                pdf.setTitle(title);
                QPainter p;
                ok = p.begin(&pdf);
                if (ok) {
                    paint(p);
                    ok = p.end();
                }
            }
            if (!ok)
                throw Exception(QStringLiteral("%1 cannot be written").arg(path));
        });
    } catch (const Exception &e) {
        error = e.Message();
        return false;
    }
    return true;
}
