#pragma once

#include "CounterStream.h"
#include "LoggerSession.h"
#include "config/LoggerConfig.h"
#include "MonitorServer.h"
#include "RkPictureLog.h"
#include "capture/CaptureSession.h" // RkPictureLog.h keeps a QPointer to it
#include "platform/FileDialogs.h"
#include "platform/Notify.h"

#include <QDialog>
#include <QTimer>

class QAction;
class QGroupBox;
class QLabel;
class QMenuBar;
class QPlainTextEdit;
class QToolBar;
class QTreeWidget;
class TComPort;
class TRawView;
class TStatusLight;
class TStatusLightController;
class TfrmCamera;

// "Logger": turns the counter's serial stream into an event log file while showing what
// arrives (counts per channel, recent start records, optionally the raw stream). The
// logging itself is a TLoggerSession, as in the headless logger.
class TfrmLogger : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogger(QWidget *owner = nullptr);
    ~TfrmLogger() override;

    // Creates the window owned by owner, shows it modally and destroys it. A grph.cfg that
    // stops at a bad line is reported and the window is not shown.
    static void ShowLogger(QWidget *owner, TNotifyEvent onAbout);

    // The message of a grph.cfg line that stopped the load; empty when it read in full.
    QString ConfigError() const { return FConfigError; }

    TNotifyEvent OnAbout; // when set, About calls it instead of showing the About box

    // Actions.
    void actnLogStartExecute();
    void actnLogStopExecute();
    void actnFileSaveAsExecute();
    void actnLogConfigExecute();
    void actnDebugExecute();
    void actnHelpAboutExecute();
    void FileExit1Execute();

    // Bytes from elsewhere (benchmarks, tests): as if the port had them.
    void ReceiveBytes(const QByteArray &bytes);

    void SetLogging(bool active);
    bool Logging() const;
    void UpdateEventsLabel();
    void SetDebug(bool visible);
    bool DebugVisible() const;

    void LoadConfig();                            // throws at a bad line
    void ApplyConfigLine(const QByteArray &line); // throws for a bad number
    void SaveConfig();

    QString LogFileName() const { return SaveDialog1.FileName; }
    void SetLogFileName(const QString &name);
    // A new log file each day: the stream logs to DailyLogName(LogFileName()).
    bool NewFileEachDay() const { return FNewFileEachDay; }
    void SetNewFileEachDay(bool on);
    int EventChannel() const { return FEventChannel; }
    // Monitoring over HTTP while the window is open: "ADDRESS:PORT", empty when off (the
    // default). A server that cannot listen says why on the status line.
    QString Http() const { return FSession->Http(); }
    void SetHttp(const QString &address);
    TMonitorServer *Monitor() const { return FSession->Monitor(); }
    TLoggerSession *Session() const { return FSession; }
    // What the monitoring serves: the stream's status with the port's and the camera's.
    TLoggerStatus Status() const;
    QString ConfigFileName() const { return FConfigFileName; }

    TComPort *ApdComPort1 = nullptr;
    TStatusLightController *ApdSLController1 = nullptr;
    TRkPictureLog *RkPictureLog1 = nullptr;
    TfrmCamera *CameraForm() const { return FCameraForm; }
    QTimer NoteTimer1; // clears a port note after NoteSeconds
    TSaveDialog SaveDialog1;
    TCounterStream &Stream() { return FSession->Stream(); }

    QMenuBar *MainMenu1;
    QToolBar *ToolBar1;
    QAction *actnFileSaveAs, *FileExit1, *actnLogStart, *actnLogStop, *actnLogConfig, *actnDebug, *actnHelpAbout;
    QWidget *Panel1;
    QLabel *labEvents, *labStatus;
    QGroupBox *GroupBox1, *GroupBox2;
    QTreeWidget *lstvwCounts;
    QPlainTextEdit *memEvents;
    QWidget *pnlRaw;
    TRawView *memRaw;
    TStatusLight *apdslTx, *apdslRx;

    // Lines memRaw keeps; the oldest go first.
    static constexpr int RawHistoryLines = 100000;
    static constexpr int RecentEventLines = 100;
    // Less free room than this where the log is is warned of, at once and every hour.
    static constexpr qint64 DefaultMinFreeMB = 200;
    static constexpr int NoteSeconds = 10;

protected:
    void done(int result) override;
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();
    void AddRecentEvent(const QByteArray &text);
    void ShowNotice(TCounterStream::TNotice kind, const QString &text);
    void ShowCount(int channel, bool down, qint64 count);
    void SetClientWidth(int width);
    void ShowStatus(const QString &text); // one line under the panel, plain text
    // A port's note about settings it refuses: said once, gone after NoteSeconds.
    void ShowPortNote(const QString &text);
    void PlaceCameraForm();
    void WritePendingAtClose();
    TLoggerConfig CurrentConfig() const;
    void ApplyConfig(const TLoggerConfig &c);

    TLoggerSession *FSession = nullptr;
    QString FConfigFileName;
    QString FConfigError;
    bool FConfigLoaded = true; // false after a load that stopped at a bad line: the file is kept as it is
    int FEventChannel = 1;
    bool FCentred = false;
    bool FNewFileEachDay = false;
    bool FInErrorBox = false;
    bool FClosed = false; // the pending text went out when the window closed
    TfrmCamera *FCameraForm = nullptr;
    bool FCameraPlaced = false; // put beside the logger once; then where the user leaves it
    QStringList FNotesSaid;
};
