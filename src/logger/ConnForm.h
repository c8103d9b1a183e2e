#pragma once

#include <QDialog>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class TComPort;
class TRkPictureLog;
class TCaptureSession;

// "Configuration": the serial line settings and the picture settings of the logger. OK
// stores into the live objects; Cancel stores nothing and puts the capture device back.
class TfrmConn : public QDialog {
    Q_OBJECT
public:
    explicit TfrmConn(QWidget *owner = nullptr);

    // Shows the dialog modally; true (and the settings stored) when closed with OK.
    bool Execute(TComPort *port, int &channel, TRkPictureLog *pictureLog);

    void FillPortList();
    void FillCameraList();
    void LoadSettings(TComPort *port, int channel, TRkPictureLog *pictureLog);
    // Throws EConvertError for a text that is no number; earlier steps stay stored.
    void StoreSettings(TComPort *port, int &channel, TRkPictureLog *pictureLog);
    // The monitoring address, "ADDRESS:PORT", empty when off. Http throws with the reason
    // for an address that is not one.
    void SetHttp(const QString &address);
    // "New log file each day" (stored by the caller after OK).
    void SetNewFileEachDay(bool on);
    bool NewFileEachDay() const;
    QString Http() const;
    void cboxCameraChange();
    void btbtnConfigClick();
    void btbtnCancelClick();
    void spdbtnBufferClick();
    void spdbtnStoreClick();
    QString BrowseForDirectory(const QString &start);

    // Cancel, Escape and the close button all put the capture device back.
    void reject() override;

    QPushButton *BitBtn1, *btbtnCancel, *btbtnConfig;
    QGroupBox *GroupBox1, *GroupBox2, *GroupBox3, *GroupBox4;
    QComboBox *cboxPort, *cboxBaud, *cboxData, *cboxParity, *cboxStopBits, *cboxCamera, *cboxChan;
    QLabel *labPortDevice; // which device the chosen COM n is
    QCheckBox *chkbxEnabled, *chkbxHttp, *chkbxNewFileEachDay;
    QLineEdit *edtBufferDir, *edtStoreDir, *edtHttp;
    QToolButton *spdbtnBuffer, *spdbtnStore;

private:
    void ShowPortDevice();
    TCaptureSession *FVideoCap = nullptr; // the picture log's camera
    int FSavedDriverIndex = -1;
};
