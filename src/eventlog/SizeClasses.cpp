#include "SizeClasses.h"

#include "Event.h"
#include "RecordFormat.h"

#include <QRegularExpression>
#include <QStringList>
#include <algorithm>
#include <cmath>

bool TSizeBounds::Parse(const QString &text, TSizeBounds &bounds, QString &error)
{
    std::vector<int> b;
    for (const QString &part : text.split(QLatin1Char(','))) {
        bool ok = false;
        const int v = part.trimmed().toInt(&ok);
        if (!ok || v <= 0 || v > 100000 || (!b.empty() && v <= b.back())) {
            error = QStringLiteral("size bounds are whole numbers above 0, each above the one before "
                                   "(40,70,100), not '%1'")
                        .arg(text);
            return false;
        }
        b.push_back(v);
    }
    bounds.Bounds = std::move(b);
    return true;
}

QString TSizeBounds::Text() const
{
    QStringList parts;
    for (int b : Bounds)
        parts << QString::number(b);
    return parts.join(QLatin1Char(','));
}

int TSizeBounds::ClassOf(int size) const
{
    return int(std::upper_bound(Bounds.begin(), Bounds.end(), size) - Bounds.begin());
}

QString TSizeBounds::ClassName(int k) const
{
    if (k >= int(Bounds.size()))
        return QString::number(Bounds.back()) + QLatin1Char('+');
    const int lo = k == 0 ? 0 : Bounds[size_t(k - 1)];
    return QString::number(lo) + QLatin1Char('-') + QString::number(Bounds[size_t(k)] - 1);
}

bool TSizeBounds::FromIni(const QByteArray &text, TSizeBounds &bounds, QString &error)
{
    bool found = false;
    for (QByteArray line : text.split('\n')) {
        line = line.trimmed();
        const qsizetype eq = line.indexOf('=');
        if (eq <= 0 || line.left(eq).trimmed() != "size.bounds")
            continue;
        found = true;
        if (!Parse(QString::fromLatin1(line.mid(eq + 1).trimmed()), bounds, error)) {
            error = QStringLiteral("size.bounds: ") + error;
            return false;
        }
    }
    return found;
}

bool ParseSizeOptions(const QStringList &args, TSizeOptions &o, QStringList &rest, QString &error)
{
    for (int i = 0; i < args.size(); ++i) {
        const QString &a = args[i];
        const bool valued = a == QLatin1String("--bounds") || a == QLatin1String("--by") || a == QLatin1String("--of");
        if (a == QLatin1String("--verified")) {
            o.Verified = true;
            continue;
        }
        if (!valued) {
            if (a.startsWith(QLatin1String("--"))) {
                error = QStringLiteral("unknown option '%1'").arg(a);
                return false;
            }
            rest << a;
            continue;
        }
        if (++i >= args.size()) {
            error = QStringLiteral("%1 needs a value").arg(a);
            return false;
        }
        const QString &v = args[i];
        if (a == QLatin1String("--bounds")) {
            if (!TSizeBounds::Parse(v, o.Bounds, error))
                return false;
            o.BoundsGiven = true;
        } else if (a == QLatin1String("--by")) {
            if (v != QLatin1String("day") && v != QLatin1String("season")) {
                error = QStringLiteral("--by takes day or season, not '%1'").arg(v);
                return false;
            }
            o.Period = v == QLatin1String("day") ? TSizePeriod::Day : TSizePeriod::Season;
        } else {
            if (v != QLatin1String("signal") && v != QLatin1String("peak")) {
                error = QStringLiteral("--of takes signal or peak, not '%1'").arg(v);
                return false;
            }
            o.Of = v == QLatin1String("signal") ? TSizeOf::Signal : TSizeOf::Peak;
        }
    }
    return true;
}

void TSizeCounts::Add(const TEvent &e, TVerdict verdict, int size)
{
    Add(qint64(std::llround(e.StartTime() * 86400.0)), e.Channel(), TEventCounts::FishCall(e, verdict), size);
}

void TSizeCounts::Add(qint64 startSeconds, int channel, int fish, int size)
{
    const qint64 key =
        FPeriod == TSizePeriod::Season ? 0 : (startSeconds >= 0 ? startSeconds / 86400 : -((-startSeconds + 86399) / 86400));
    if (!FAny || key < FFirst)
        FFirst = key;
    if (!FAny || key > FLast)
        FLast = key;
    FAny = true;
    if (fish == 0 || size == RecordFormat::NoNumber || channel < 1 || channel > 4)
        return;
    auto &classes = FTable[key];
    if (classes.empty())
        classes.resize(size_t(FBounds.Classes()));
    TCell &c = classes[size_t(FBounds.ClassOf(size))][size_t(channel - 1)];
    (fish > 0 ? c.Up : c.Down)++;
}

QString TSizeCounts::PeriodText(qint64 key) const
{
    return FPeriod == TSizePeriod::Season ? QStringLiteral("season") : TEventCounts::PeriodText(key, TCountPeriod::Day);
}

void TSizeCounts::WriteCsv(const std::function<void(const QByteArray &)> &write, const QByteArray &prefix) const
{
    if (!FAny)
        return;
    std::vector<QByteArray> names;
    for (int k = 0; k < FBounds.Classes(); ++k)
        names.push_back(FBounds.ClassName(k).toLatin1());
    const std::vector<std::array<TCell, 4>> none(size_t(FBounds.Classes()));
    QByteArray out;
    for (qint64 key = FFirst; key <= FLast; ++key) {
        const auto it = FTable.find(key);
        const auto &classes = it == FTable.end() ? none : it->second;
        const QByteArray period = PeriodText(key).toLatin1();
        for (int ch = 1; ch <= 4; ++ch)
            for (int k = 0; k < FBounds.Classes(); ++k) {
                const TCell &c = classes[size_t(k)][size_t(ch - 1)];
                out += period;
                out += ',';
                out += prefix;
                out += char('0' + ch);
                out += ',';
                out += names[size_t(k)];
                out += ',';
                out += QByteArray::number(c.Up);
                out += ',';
                out += QByteArray::number(c.Down);
                out += ',';
                out += QByteArray::number(c.Up - c.Down);
                out += '\n';
            }
        if (out.size() >= 1 << 20) {
            write(out);
            out.clear();
        }
    }
    if (!out.isEmpty())
        write(out);
}

QByteArray TSizeCounts::Csv() const
{
    QByteArray all(CsvHeader());
    WriteCsv([&](const QByteArray &b) { all += b; });
    return all;
}
