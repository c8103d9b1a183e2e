#include "ConnForm.h"

#include "RkPictureLog.h"
#include "SelDirForm.h"
#include "capture/CaptureSession.h"
#include "capture/FormatDialog.h"
#include "widgets/FormLayout.h"
#include "logger/MonitorPages.h"
#include "platform/Application.h"
#include "platform/ComPort.h"
#include "platform/Exception.h"
#include "platform/Guard.h"
#include "platform/Messages.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {
// At 96 dpi; the outer size is 426 by 318, the frame and caption take 31 of the height.
// The monitoring and log file groups below the two of the design add 52 and 46.
constexpr int ClientWidth = 426, ClientHeight = 287;
constexpr char DefaultHttp[] = "127.0.0.1:9100";

constexpr TControlPlace ConnPlaces[] = {
    {"GroupBox1", 8, 4, 196, 150},
    {"GroupBox2", 212, 4, 206, 150},
    {"GroupBox3", 8, 158, 410, 46},
    {"GroupBox4", 8, 208, 410, 42},
    {"labPortDevice", 8, 260, 244, 16},
    {"BitBtn1", 262, 256, 75, 25},
    {"btbtnCancel", 343, 256, 75, 25},
    // " Comm Settings "
    {"Label1", 8, 21, 0, 0},
    {"cboxPort", 80, 18, 106, 21},
    {"Label2", 8, 47, 0, 0},
    {"cboxBaud", 80, 44, 106, 21},
    {"Label3", 8, 73, 0, 0},
    {"cboxData", 80, 70, 106, 21},
    {"Label4", 8, 99, 0, 0},
    {"cboxParity", 80, 96, 106, 21},
    {"Label5", 8, 125, 0, 0},
    {"cboxStopBits", 80, 122, 106, 21},
    // " Picture Settings "
    {"chkbxEnabled", 8, 19, 70, 17},
    {"btbtnConfig", 140, 16, 58, 22},
    {"Label6", 8, 47, 0, 0},
    {"cboxCamera", 70, 44, 128, 21},
    {"Label7", 8, 73, 0, 0},
    {"cboxChan", 70, 70, 128, 21},
    {"Label8", 8, 99, 0, 0},
    {"edtBufferDir", 70, 96, 104, 21},
    {"spdbtnBuffer", 176, 96, 22, 21},
    {"Label9", 8, 125, 0, 0},
    {"edtStoreDir", 70, 122, 104, 21},
    {"spdbtnStore", 176, 122, 22, 21},
    // " Monitoring "
    {"chkbxHttp", 8, 19, 170, 17},
    {"Label10", 190, 21, 0, 0},
    {"edtHttp", 250, 17, 150, 21},
    // " Log File "
    {"chkbxNewFileEachDay", 8, 19, 390, 17},
};

template <class T> T *Make(QWidget *parent, const char *name)
{
    T *w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

void MakeLabel(QWidget *parent, const char *name, const char *text)
{
    auto *l = Make<QLabel>(parent, name);
    l->setTextFormat(Qt::PlainText);
    l->setText(QLatin1String(text));
    l->adjustSize();
}

QComboBox *MakeList(QWidget *parent, const char *name, const QStringList &items, bool editable = false)
{
    auto *c = Make<QComboBox>(parent, name);
    c->setEditable(editable);
    c->addItems(items);
    c->setCurrentIndex(-1);
    return c;
}
} // namespace

TfrmConn::TfrmConn(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("frmConn"));
    setWindowTitle(QStringLiteral("Configuration"));
    setFixedSize(ClientWidth, ClientHeight);

    GroupBox1 = Make<QGroupBox>(this, "GroupBox1");
    GroupBox1->setTitle(QStringLiteral(" Comm Settings "));
    MakeLabel(GroupBox1, "Label1", "COM Port");
    MakeLabel(GroupBox1, "Label2", "Baud Rate");
    MakeLabel(GroupBox1, "Label3", "Data Bits");
    MakeLabel(GroupBox1, "Label4", "Parity");
    MakeLabel(GroupBox1, "Label5", "Stop Bits");
    cboxPort = MakeList(GroupBox1, "cboxPort", {});
    cboxBaud = MakeList(GroupBox1, "cboxBaud", {"300", "600", "1200", "2400", "4800", "9600", "19200"});
    cboxData = MakeList(GroupBox1, "cboxData", {"7", "8"});
    cboxParity = MakeList(GroupBox1, "cboxParity", {"None", "Odd", "Even", "Mark", "Space"});
    cboxStopBits = MakeList(GroupBox1, "cboxStopBits", {"1", "2"}, true);

    GroupBox2 = Make<QGroupBox>(this, "GroupBox2");
    GroupBox2->setTitle(QStringLiteral(" Picture Settings "));
    MakeLabel(GroupBox2, "Label6", "Camera");
    MakeLabel(GroupBox2, "Label7", "Event Chan");
    MakeLabel(GroupBox2, "Label8", "Buffer Dir");
    MakeLabel(GroupBox2, "Label9", "Storage Dir");
    chkbxEnabled = Make<QCheckBox>(GroupBox2, "chkbxEnabled");
    chkbxEnabled->setText(QStringLiteral("Enabled"));
    chkbxEnabled->setLayoutDirection(Qt::RightToLeft); // caption on the left
    cboxCamera = MakeList(GroupBox2, "cboxCamera", {});
    btbtnConfig = Make<QPushButton>(GroupBox2, "btbtnConfig");
    btbtnConfig->setText(QStringLiteral("&Config"));
    btbtnConfig->setEnabled(false);
    cboxChan = MakeList(GroupBox2, "cboxChan", {"Chan 1", "Chan 2", "Chan 3", "Chan 4"});
    edtBufferDir = Make<QLineEdit>(GroupBox2, "edtBufferDir");
    edtBufferDir->setReadOnly(true);
    edtStoreDir = Make<QLineEdit>(GroupBox2, "edtStoreDir");
    edtStoreDir->setReadOnly(true);
    spdbtnBuffer = Make<QToolButton>(GroupBox2, "spdbtnBuffer");
    spdbtnBuffer->setText(QStringLiteral("..."));
    spdbtnStore = Make<QToolButton>(GroupBox2, "spdbtnStore");
    spdbtnStore->setText(QStringLiteral("..."));

    GroupBox3 = Make<QGroupBox>(this, "GroupBox3");
    GroupBox3->setTitle(QStringLiteral(" Monitoring "));
    chkbxHttp = Make<QCheckBox>(GroupBox3, "chkbxHttp");
    chkbxHttp->setText(QStringLiteral("Status over HTTP"));
    chkbxHttp->setToolTip(QStringLiteral("Serves /metrics, /status.json and a status page while the logger is open"));
    MakeLabel(GroupBox3, "Label10", "Address");
    edtHttp = Make<QLineEdit>(GroupBox3, "edtHttp");
    edtHttp->setText(QLatin1String(DefaultHttp));
    edtHttp->setEnabled(false);

    GroupBox4 = Make<QGroupBox>(this, "GroupBox4");
    GroupBox4->setTitle(QStringLiteral(" Log File "));
    chkbxNewFileEachDay = Make<QCheckBox>(GroupBox4, "chkbxNewFileEachDay");
    chkbxNewFileEachDay->setText(QStringLiteral("New log file each day"));
    chkbxNewFileEachDay->setToolTip(
        QStringLiteral("Logs to the chosen name with the date before its extension (river-2026-03-04.lg2); a new file "
                       "starts with the first event after midnight"));

    labPortDevice = Make<QLabel>(this, "labPortDevice");
    labPortDevice->setTextFormat(Qt::PlainText);

    BitBtn1 = Make<QPushButton>(this, "BitBtn1");
    BitBtn1->setText(QStringLiteral("OK"));
    BitBtn1->setDefault(true);
    btbtnCancel = Make<QPushButton>(this, "btbtnCancel");
    btbtnCancel->setText(QStringLiteral("Cancel"));

    PlaceControls(this, ConnPlaces);

    connect(BitBtn1, &QPushButton::clicked, this, Guarded([this](bool) { accept(); }));
    connect(btbtnCancel, &QPushButton::clicked, this, Guarded([this](bool) { btbtnCancelClick(); }));
    connect(btbtnConfig, &QPushButton::clicked, this, Guarded([this](bool) { btbtnConfigClick(); }));
    connect(spdbtnBuffer, &QToolButton::clicked, this, Guarded([this](bool) { spdbtnBufferClick(); }));
    connect(spdbtnStore, &QToolButton::clicked, this, Guarded([this](bool) { spdbtnStoreClick(); }));
    connect(cboxCamera, &QComboBox::activated, this, Guarded([this](int) { cboxCameraChange(); }));
    connect(cboxPort, &QComboBox::currentIndexChanged, this, Guarded([this](int) { ShowPortDevice(); }));
    connect(chkbxHttp, &QCheckBox::toggled, this, Guarded([this](bool on) { edtHttp->setEnabled(on); }));

    FillPortList();
    FillCameraList();
}

void TfrmConn::FillPortList()
{
    cboxPort->clear();
    for (int n = 1; n <= 8; ++n)
        if (ComPortAvailable(n)) {
            cboxPort->addItem(QStringLiteral("COM %1").arg(n));
            cboxPort->setItemData(cboxPort->count() - 1, ComDevice(n), Qt::UserRole);
            cboxPort->setItemData(cboxPort->count() - 1, PlainToolTip(ComDevice(n)), Qt::ToolTipRole);
        }
    cboxPort->setCurrentIndex(-1);
    ShowPortDevice();
}

void TfrmConn::ShowPortDevice()
{
    const int i = cboxPort->currentIndex();
    if (i < 0) {
        labPortDevice->setText(cboxPort->count() ? QString() : QStringLiteral("No serial device found"));
        return;
    }
    const QString device = cboxPort->itemData(i, Qt::UserRole).toString();
    labPortDevice->setText(QStringLiteral("%1 is %2").arg(cboxPort->itemText(i), device));
    labPortDevice->setToolTip(PlainToolTip(labPortDevice->text()));
}

void TfrmConn::FillCameraList()
{
    cboxCamera->clear();
    for (int i = 0;; ++i) {
        QString name, version;
        if (!TCaptureSession::GetDriverDescription(i, name, version))
            break;
        cboxCamera->addItem(name);
    }
    cboxCamera->setCurrentIndex(cboxCamera->count() ? 0 : -1);
}

bool TfrmConn::Execute(TComPort *port, int &channel, TRkPictureLog *pictureLog)
{
    LoadSettings(port, channel, pictureLog);
    if (exec() != QDialog::Accepted)
        return false;
    StoreSettings(port, channel, pictureLog);
    return true;
}

void TfrmConn::LoadSettings(TComPort *port, int channel, TRkPictureLog *pictureLog)
{
    FVideoCap = pictureLog->VideoCap();
    FSavedDriverIndex = FVideoCap ? FVideoCap->DriverIndex() : -1;
    chkbxEnabled->setChecked(pictureLog->Enabled());
    edtBufferDir->setText(pictureLog->BufferDirectory());
    edtStoreDir->setText(pictureLog->PictureDirectory());
    cboxChan->setCurrentIndex(channel >= 1 && channel <= 4 ? channel - 1 : -1);
    cboxPort->setCurrentIndex(cboxPort->findText(QStringLiteral("COM %1").arg(port->ComNumber())));
    cboxBaud->setCurrentIndex(cboxBaud->findText(QString::number(port->Baud())));
    cboxData->setCurrentIndex(cboxData->findText(QString::number(port->DataBits())));
    cboxStopBits->setCurrentIndex(cboxStopBits->findText(QString::number(port->StopBits())));
    if (cboxStopBits->currentIndex() < 0)
        cboxStopBits->setEditText(QString());
    cboxParity->setCurrentIndex(port->Parity() >= 0 && port->Parity() <= 4 ? port->Parity() : -1);
    cboxCamera->setCurrentIndex(FVideoCap ? cboxCamera->findText(FVideoCap->DriverName()) : -1);
    if (FVideoCap && FVideoCap->DriverName().isEmpty())
        cboxCamera->setCurrentIndex(-1);
    cboxCameraChange();
}

void TfrmConn::StoreSettings(TComPort *port, int &channel, TRkPictureLog *pictureLog)
{
    const int n = StrToInt(cboxPort->currentText().mid(3));
    if (n != port->ComNumber())
        port->SetComNumber(n);
    port->SetBaud(StrToInt(cboxBaud->currentText()));
    port->SetDataBits(StrToInt(cboxData->currentText()));
    port->SetStopBits(StrToInt(cboxStopBits->currentText()));
    port->SetParity(cboxParity->currentIndex());
    channel = cboxChan->currentIndex() + 1;
    pictureLog->SetBufferDirectory(edtBufferDir->text());
    pictureLog->SetPictureDirectory(edtStoreDir->text());
    if (FVideoCap)
        FVideoCap->SetDriverName(cboxCamera->currentText());
    pictureLog->SetEnabled(chkbxEnabled->isChecked());
}

void TfrmConn::SetNewFileEachDay(bool on)
{
    chkbxNewFileEachDay->setChecked(on);
}

bool TfrmConn::NewFileEachDay() const
{
    return chkbxNewFileEachDay->isChecked();
}

void TfrmConn::SetHttp(const QString &address)
{
    chkbxHttp->setChecked(!address.isEmpty());
    edtHttp->setText(address.isEmpty() ? QLatin1String(DefaultHttp) : address);
    edtHttp->setEnabled(!address.isEmpty());
}

QString TfrmConn::Http() const
{
    if (!chkbxHttp->isChecked())
        return QString();
    const QString text = edtHttp->text().trimmed();
    QHostAddress address;
    quint16 port = 0;
    QString why;
    if (!ParseListenAddress(text, address, port, why))
        throw Exception(QStringLiteral("Monitoring address: %1").arg(why));
    return text;
}

void TfrmConn::cboxCameraChange()
{
    if (!FVideoCap)
        return;
    try {
        if (FVideoCap->VideoPreview())
            FVideoCap->SetVideoPreview(false);
        FVideoCap->SetDriverIndex(cboxCamera->currentIndex());
        if (FVideoCap->DriverIndex() >= 0) {
            QCoreApplication::processEvents();
            FVideoCap->SetVideoPreview(true);
            btbtnConfig->setEnabled(FVideoCap->HasVideoFormatDialog());
        } else {
            btbtnConfig->setEnabled(false);
        }
    } catch (const std::exception &) {
        Guard([&] { FVideoCap->SetDriverOpen(false); });
        btbtnConfig->setEnabled(false);
        MessageDlg(
            QStringLiteral("Camera device \n%1\nnot found. Please select another one").arg(cboxCamera->currentText()),
            TMsgDlgType::Error, mbOK);
        cboxCamera->setCurrentIndex(-1);
    }
}

void TfrmConn::btbtnConfigClick()
{
    if (!FVideoCap || !FVideoCap->HasVideoFormatDialog())
        return;
    try {
        FVideoCap->ChooseFormat([this](const QList<TPixelFormatOption> &formats, const TFormatChoice &current) {
            return RunFormatDialog(this, formats, current);
        });
    } catch (const std::exception &) {
        FVideoCap->SetDriverOpen(false);
    }
}

void TfrmConn::btbtnCancelClick()
{
    reject();
}

void TfrmConn::reject()
{
    if (FVideoCap)
        Guard([&] { FVideoCap->SetDriverIndex(FSavedDriverIndex); });
    QDialog::reject();
}

void TfrmConn::spdbtnBufferClick()
{
    edtBufferDir->setText(BrowseForDirectory(edtBufferDir->text()));
}

void TfrmConn::spdbtnStoreClick()
{
    edtStoreDir->setText(BrowseForDirectory(edtStoreDir->text()));
}

QString TfrmConn::BrowseForDirectory(const QString &start)
{
    TfrmSelDir picker(this);
    picker.SetFolder(start);
    if (picker.exec() != QDialog::Accepted)
        return start;
    return picker.SelectedFolder();
}
