#pragma once

#include "GraphFixture.h"
#include "ModalWatchdog.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QElapsedTimer>
#include <QListView>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// One record of a fixture log: direction 'U' or 'D' (a fish) or 'E' (an event), a dummy
// mark, the channel and its samples (none: a start record right before its finish).
struct TRec {
    char Direction = 'U';
    int Channel = 1;
    QVector<int> Samples;
    bool Dummy = false;
};

inline TRec Fish(int channel, const QVector<int> &samples)
{
    return {'U', channel, samples, false};
}
inline TRec PlainEvent(int channel, const QVector<int> &samples)
{
    return {'E', channel, samples, false};
}
inline TRec DummyEvent(int channel, const QVector<int> &samples)
{
    return {'D', channel, samples, true};
}

// The lines of a log holding the records one after the other, a minute apart.
inline QList<QByteArray> LogLines(const QList<TRec> &recs)
{
    QList<QByteArray> lines;
    for (qsizetype i = 0; i < recs.size(); ++i) {
        const TRec &r = recs[i];
        const QByteArray when = QStringLiteral("01/03/25 10:%1:07").arg(i % 60, 2, 10, QLatin1Char('0')).toLatin1();
        lines << StartRecord(when.constData(), r.Channel, r.Direction, r.Dummy);
        if (!r.Samples.isEmpty())
            lines << DataLines(r.Channel, r.Samples);
        lines << "F " + QByteArray::number(r.Channel);
    }
    return lines;
}

// What became of one modal window that a test drove.
struct TModalRun {
    bool Seen = false;     // the window showed and the action ran on it
    bool LeftOpen = false; // the action did not close it; it was cancelled
    QPointer<QWidget> Window;
    QPointer<QTimer> Watch;
    // Stops waiting for the window.
    void Stop()
    {
        if (Watch)
            Watch->deleteLater();
    }
};

// Runs action on the next modal window that opens, the one that becomes the active
// modal widget in place of the one active now (so a dialog opened from inside a modal
// dialog is found, not its parent). A window that the action leaves open is cancelled,
// so no test waits for a user; none that opens within the time allowed leaves Seen false.
inline std::shared_ptr<TModalRun> OnNextModal(std::function<void(QWidget *)> action, int timeoutMs = 5000)
{
    auto run = std::make_shared<TModalRun>();
    QPointer<QWidget> before = QApplication::activeModalWidget();
    auto *timer = new QTimer(qApp);
    run->Watch = timer;
    timer->setInterval(5);
    const QDeadlineTimer deadline(timeoutMs);
    QObject::connect(timer, &QTimer::timeout, timer, [=] {
        QWidget *w = QApplication::activeModalWidget();
        if (!w || w == before) {
            if (deadline.hasExpired()) {
                timer->stop();
                timer->deleteLater();
            }
            return;
        }
        timer->stop();
        timer->deleteLater();
        run->Window = w;
        if (!QTest::qWaitForWindowExposed(w))
            qWarning("modal window not exposed");
        run->Seen = true;
        action(w);
        if (run->Window && run->Window->isVisible()) {
            run->LeftOpen = true;
            if (auto *d = qobject_cast<QDialog *>(run->Window.data()))
                d->reject();
            else
                run->Window->close();
        }
    });
    timer->start();
    return run;
}

template <class T = QWidget> T *Child(QWidget *w, const char *name)
{
    return w->findChild<T *>(QLatin1String(name));
}

inline void Click(QWidget *w, const char *name)
{
    QWidget *c = Child(w, name);
    if (!c) {
        QTest::qFail(qPrintable(QStringLiteral("no control %1").arg(QLatin1String(name))), __FILE__, __LINE__);
        return;
    }
    QTest::mouseClick(c, Qt::LeftButton);
}

// Clicks row (0-based) of a Select Log File dialog's event list.
inline void ClickRow(QWidget *dialog, int row)
{
    auto *view = Child<QListView>(dialog, "lbLogs");
    const QModelIndex index = view->model()->index(row, 0);
    view->scrollTo(index);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(index).center());
}
