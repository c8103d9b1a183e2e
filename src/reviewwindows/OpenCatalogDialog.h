#pragma once

#include <QDialog>
#include <QStringList>

class QComboBox;
class QLineEdit;
class QPushButton;

// Open Catalog: a SQLite file (typed, chosen with Browse, or one of the recent catalogs)
// or a postgresql:// URI, and a password for PostgreSQL that is never shown and never kept.
class TfOpenCatalog : public QDialog {
    Q_OBJECT
public:
    explicit TfOpenCatalog(QWidget *parent = nullptr);

    QString Catalog() const;
    QString Password() const;
    // Browse: a file dialog for a SQLite catalog that is there.
    void Browse();

    // The recent catalogs, newest first, as they may be shown (never with a password).
    static QStringList RecentCatalogs();
    static void AddRecentCatalog(const QString &display);
    static constexpr int MaxRecent = 8;

    QComboBox *cmbbxCatalog() const { return FCatalog; }
    QLineEdit *edtPassword() const { return FPassword; }
    QPushButton *btnBrowse() const { return FBrowse; }

private:
    QComboBox *FCatalog = nullptr;
    QLineEdit *FPassword = nullptr;
    QPushButton *FBrowse = nullptr;
};
