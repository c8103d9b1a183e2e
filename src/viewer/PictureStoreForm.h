#pragma once

#include "pictures/PictureSettings.h"

#include <QDialog>

class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPushButton;

// The small dialog in which a reviewer chooses where a log's pictures are and how far
// the counter's clock is from the computer's.
class TfrmPictureStore : public QDialog {
    Q_OBJECT
public:
    explicit TfrmPictureStore(QWidget *parent = nullptr);

    // Shows settings, modally; on OK they take what was entered and true is returned.
    bool Execute(TPictureSettings &settings);

    void LoadSettings(const TPictureSettings &settings);
    TPictureSettings StoredSettings() const;
    // Counts the picture sets in the folder typed so far.
    void UpdateSetCount();

private:
    void BrowseClick();

    QLineEdit *FStore = nullptr;
    QPushButton *FBrowse = nullptr;
    QDoubleSpinBox *FOffset = nullptr;
    QDoubleSpinBox *FWithin = nullptr;
    QLabel *FSets = nullptr;
};
