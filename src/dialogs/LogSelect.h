#pragma once

#include "Log.h"

class TEventListView;

// "Select Log File": lists every event of the chosen log, one per line, and confirms one
// of them with OK or a double click.
class TfrmLogSelect : public TfrmLog {
    Q_OBJECT
public:
    explicit TfrmLogSelect(QWidget *owner = nullptr);

    // OK: confirms the selected event; without a selection nothing happens.
    void bbtnOKClick();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Offers to read the file again past its bad lines after a load that one ended.
    void LoadEnded() override;

private:
    // A click in the list or a key released there: the number box follows the selection.
    void lbLogsClick();

    QPushButton *bbtnOK;
    TEventListView *lbLogs;
    QPushButton *bbtnReadPast;
};
