#include "Messages.h"

#include <cstdio>

namespace {
int StderrResponder(const TMessageRequest &r)
{
    const QByteArray b = TextToOutputBytes(r.Text);
    std::fwrite(b.constData(), 1, size_t(b.size()), stderr);
    std::fputc('\n', stderr);
    // Not flushed: the command line's standard error is one buffered stream, flushed at
    // each failure and at the end; the windowed program's is unbuffered.
    if (r.Buttons & mbOK)
        return mrOk;
    if (r.Buttons & mbYes)
        return mrYes;
    return mrCancel;
}

TMessageResponder &Current()
{
    static TMessageResponder responder = StderrResponder;
    return responder;
}
} // namespace

TMessageResponder SetMessageResponder(TMessageResponder responder)
{
    TMessageResponder old = std::move(Current());
    Current() = responder ? std::move(responder) : TMessageResponder(StderrResponder);
    return old;
}

TMessageResponder MessageResponder()
{
    return Current();
}

int MessageDlg(const QString &text, TMsgDlgType kind, int buttons)
{
    // Copy: a responder may replace itself while its box is open.
    TMessageResponder r = Current();
    TMessageRequest request;
    request.Kind = kind;
    request.Text = text;
    request.Buttons = buttons;
    return r(request);
}

int MessageDlg(const TMessageRequest &request)
{
    TMessageResponder r = Current();
    return r(request);
}

QStringList CappedWarnings(const QStringList &warnings)
{
    if (warnings.size() <= MaxShownWarnings)
        return warnings;
    QStringList shown = warnings.mid(0, MaxShownWarnings);
    shown << QStringLiteral("%1 more warnings not listed").arg(warnings.size() - MaxShownWarnings);
    return shown;
}

void ShowMessage(const QString &text)
{
    MessageDlg(text, TMsgDlgType::Plain, mbOK);
}

void ShowErrorReport(const QString &text)
{
    MessageDlg(text, TMsgDlgType::Error, mbOK);
}

namespace {
TPlainTextWriter gPlainTextWriter = nullptr;
} // namespace

void SetPlainTextWriter(TPlainTextWriter writer)
{
    gPlainTextWriter = writer;
}

TPlainTextWriter PlainTextWriter()
{
    return gPlainTextWriter;
}
