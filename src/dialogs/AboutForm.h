#pragma once

#include "platform/VersionInfo.h"

#include <QDialog>
#include <QStringList>

class QLabel;
class QFrame;
class QPlainTextEdit;
class QPushButton;

// "About": the program's icon, its description, version, build, release date and
// comments, read afresh from the program's version record at every activation, and a
// fixed change log. It releases itself when closed, whoever created it.
class TfrmAbout : public QDialog {
public:
    explicit TfrmAbout(QWidget *owner = nullptr);
    ~TfrmAbout() override;

    // Creates the box (owned by owner, or by nobody) and shows it modally. The box frees
    // itself once it is closed.
    static int ShowModal(QWidget *owner = nullptr);

    // Reads the version record and sets the labels; run at every activation.
    void FormActivate();

    // key=value lines of the version strings found, sorted.
    const QStringList &VersionStrings() const { return FVersionStrings; }
    const TFixedFileInfo &FixedInfo() const { return FFixedInfo; }
    QString VersionString(const QString &key) const;

    // The change log shown in memLog.
    static QString ChangeLog();

    void done(int result) override;

protected:
    bool event(QEvent *e) override;

private:
    QStringList FVersionStrings;
    TFixedFileInfo FFixedInfo;

    QFrame *Panel1;
    QLabel *ProgramIcon;
    QLabel *labProduct, *labVersion, *labBuild, *labReleased, *labComments;
    QPlainTextEdit *memLog;
    QPushButton *OKButton;
};
