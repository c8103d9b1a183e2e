#include "TestSupport.h"

#include <QFile>
#include <QProcess>
#include <QTest>

ScriptedResponder::ScriptedResponder()
{
    FPrevious = SetMessageResponder([this](const TMessageRequest &r) { return Respond(r); });
}

ScriptedResponder::~ScriptedResponder()
{
    SetMessageResponder(FPrevious);
}

void ScriptedResponder::Expect(const QString &text, int answer, bool tick)
{
    FExpected.append({text, answer, tick});
}

QStringList ScriptedResponder::Texts() const
{
    QStringList t;
    for (const Box &b : FBoxes)
        t << b.Text;
    return t;
}

int ScriptedResponder::Respond(const TMessageRequest &r)
{
    FBoxes.append({r.Kind, r.Text, r.Buttons, r.CheckBoxText, r.ExtraButton});
    if (!FExpected.isEmpty()) {
        const Expected e = FExpected.takeFirst();
        if (e.Text != r.Text)
            QTest::qFail(qPrintable(QStringLiteral("message box \"%1\" where \"%2\" was expected").arg(r.Text, e.Text)),
                         __FILE__, __LINE__);
        if (r.CheckBoxChecked)
            *r.CheckBoxChecked = e.Tick;
        return e.Answer;
    }
    if (!FAllowAny)
        QTest::qFail(qPrintable(QStringLiteral("unexpected message box \"%1\"").arg(r.Text)), __FILE__, __LINE__);
    return (r.Buttons & mbOK) ? mrOk : (r.Buttons & mbYes) ? mrYes : mrCancel;
}

QString TestFiles::Write(const QString &name, const QByteArray &bytes)
{
    const QString path = FDir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
        qFatal("cannot write test file %s", qPrintable(path));
    return path;
}

QByteArray CrLf(const QList<QByteArray> &lines)
{
    QByteArray out;
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    return out;
}

QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

CliResult RunCli(const QStringList &args, const QString &stdoutFile)
{
    QProcess p;
    if (!stdoutFile.isEmpty())
        p.setStandardOutputFile(stdoutFile);
    p.start(qEnvironmentVariable("VARLUNE_CLI"), args);
    CliResult r;
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit)
        return r;
    r.Status = p.exitCode();
    r.Out = p.readAllStandardOutput();
    r.Err = p.readAllStandardError();
    return r;
}
