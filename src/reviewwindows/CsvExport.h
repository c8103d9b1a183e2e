#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

class QWidget;

// Export CSV of a review window: asks for a file (fileName proposed), then writes what csv
// gives there. False when cancelled or not written (a box says why).
bool ExportCsvAs(QWidget *parent, const QString &title, const QString &fileName,
                 const std::function<QByteArray()> &csv);
