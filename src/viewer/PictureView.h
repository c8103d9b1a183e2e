#pragma once

#include <QDialog>
#include <QImage>
#include <QStringList>

class QLabel;

// One picture of a set, large, in a window of its own beside the main window; the
// arrow keys step through the set.
class TPictureView : public QDialog {
    Q_OBJECT
public:
    explicit TPictureView(QWidget *parent = nullptr);

    // Shows files[index] (files in time order); title names the set.
    void ShowSet(const QStringList &files, int index, const QString &title);
    // Moves by delta pictures, stopping at the first and the last.
    void Step(int delta);
    void ShowIndex(int index);

    const QStringList &Files() const { return FFiles; }
    int Index() const { return FIndex; }
    QString CurrentFile() const { return FIndex >= 0 && FIndex < FFiles.size() ? FFiles[FIndex] : QString(); }
    // The picture as read, null when the file is not a picture that can be read.
    const QImage &Image() const { return FImage; }

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void ShowImage();
    bool StepKey(int key); // true when key steps through the set

    QLabel *FPicture = nullptr;
    QLabel *FName = nullptr;
    QStringList FFiles;
    QString FTitle;
    int FIndex = -1;
    QImage FImage;
};
