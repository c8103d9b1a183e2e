#pragma once

#include "CaptureDriver.h"

#include <QDialog>
#include <functional>
#include <optional>

class QComboBox;
class QPushButton;

// The video format dialog of a capture driver: its pixel formats, the frame sizes of the
// chosen format, and the frame rates of that size where the device lists them.
class TFormatDialog : public QDialog {
    Q_OBJECT
public:
    TFormatDialog(const QList<TPixelFormatOption> &formats, const TFormatChoice &current, QWidget *parent = nullptr);

    // What the controls show now.
    TFormatChoice Choice() const;

private:
    void FillSizes();
    void FillRates();

    QList<TPixelFormatOption> FFormats;
    TFormatChoice FCurrent;
    QComboBox *FFormat = nullptr;
    QComboBox *FSize = nullptr;
    QComboBox *FRate = nullptr;
    QPushButton *FOk = nullptr;
};

// Every format dialog goes through this seam, so tests answer it from a script.
using TFormatDialogResponder =
    std::function<std::optional<TFormatChoice>(const QList<TPixelFormatOption> &formats, const TFormatChoice &current)>;
TFormatDialogResponder SetFormatDialogResponder(TFormatDialogResponder responder);

// Shows the dialog modally; the choice on OK, nothing on Cancel.
std::optional<TFormatChoice> RunFormatDialog(QWidget *parent, const QList<TPixelFormatOption> &formats,
                                             const TFormatChoice &current);
