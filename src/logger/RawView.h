#pragma once

#include <QAbstractScrollArea>
#include <QByteArray>
#include <deque>

// The raw stream as it arrives: text is appended, never rewritten, and only the newest
// MaxLines lines (MaxBytes at most, each cut at MaxLineBytes) are kept, each as its bytes, so a month of stream costs
// no more than an hour of it. Bytes are shown as plain characters; a line break starts a new line.
class TRawView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TRawView(int maxLines, QWidget *parent = nullptr);

    // Appends bytes at the end ("\n" ends a line); the view follows the end when it was there.
    void Append(const QByteArray &bytes);
    void Clear();

    int LineCount() const { return int(FLines.size()); }
    // Line i (0 the oldest kept), without its line break.
    const QByteArray &Line(int i) const { return FLines[size_t(i)]; }
    // Every kept line joined by "\n".
    QString Text() const;
    int MaxLines() const { return FMaxLines; }
    // Bytes a line keeps (the rest of a longer one is not shown), and bytes kept in all.
    static constexpr qsizetype MaxLineBytes = 8192;
    static constexpr qsizetype MaxBytes = 32 * 1024 * 1024;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void UpdateScrollBars();
    int LineHeight() const;
    int CharWidth() const;

    std::deque<QByteArray> FLines;
    int FMaxLines;
    qsizetype FWidest = 0; // characters of the longest line seen (kept or not)
    qsizetype FBytes = 0;  // in FLines
};
