#pragma once

#include <QLabel>

namespace quorvel {

// The window's status line: a centred label that a screen reader reads by its text, not only
// by its name. Its accessible object (a status bar with a text interface) gives the current
// text, and anuncia() tells the accessibility bus when that text changed since it last did,
// so a run's progress is spoken at the pace the line is repainted, not at every record.
class LinhaStatus : public QLabel
{
    Q_OBJECT

public:
    explicit LinhaStatus(QWidget* pai);

    // Sends the change of the text since the last call, if any.
    void anuncia();

signals:
    // The text told to the accessibility bus (sent whether or not a screen reader listens).
    void anunciado(const QString& texto);

private:
    QString anunciado_;
};

} // namespace quorvel
