#pragma once

#include "db/PostgresDriver.h"

#include <QDialog>

class QLineEdit;
class QSpinBox;

namespace kiro {

// "Project database on a server": the address a database directory's server
// file holds (host, port, database, user, and a password file or none). The
// dialog only edits the address; the caller writes the file once the
// database has been made, so that a failure leaves nothing behind. A
// password is never typed here: it stays in a file of the user's own.
class TDlgServer : public QDialog {
    Q_OBJECT
public:
    explicit TDlgServer(QWidget* parent = nullptr);

    void setAddress(const db::ServerAddress& address);
    db::ServerAddress address() const;

    QLineEdit* host() const { return m_host; }
    QSpinBox* port() const { return m_port; }
    QLineEdit* database() const { return m_database; }
    QLineEdit* user() const { return m_user; }
    QLineEdit* passwordFile() const { return m_passwordFile; }

public slots:
    // Checks the fields in their order; an invalid one keeps the dialog open
    // on it with its message.
    void accept() override;

private:
    QLineEdit* m_host = nullptr;
    QSpinBox* m_port = nullptr;
    QLineEdit* m_database = nullptr;
    QLineEdit* m_user = nullptr;
    QLineEdit* m_passwordFile = nullptr;
    QString m_directory;

    friend bool EditServerAddress(const QString&, db::ServerAddress&);
};

// Asks for the server address of the database directory `directory`
// (starting from `address`); true on OK with the address filled in.
bool EditServerAddress(const QString& directory, db::ServerAddress& address);

} // namespace kiro
