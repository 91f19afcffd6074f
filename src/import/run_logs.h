#pragma once

#include "database/error.h"

#include <QDateTime>
#include <QFile>
#include <QString>
#include <QVariantList>
#include <functional>
#include <memory>

namespace quorvel {

// The run log "log.txt" and, when switched on, the statement log "log.sql", both in the
// program folder. They are open only during a run.
struct logs_execucao
{
    // Open for appending, unbuffered: a crash of the program loses nothing already shown.
    std::unique_ptr<QFile> log_txt;
    std::unique_ptr<QFile> log_sql; // empty while the statement log is off
    std::function<QDateTime()> relogio = [] { return QDateTime::currentDateTime(); };
    QString marca = {}; // the run tag, named in the header lines when given
};

// A log that cannot be opened or written: a failure of the run, not of the record it was at.
class LogError : public Error
{
public:
    using Error::Error;
};

// The statement log is on only when the setting `debugar` is exactly "1".
bool debugar_ligado(const QString& debugar);

// Opens the run log, and the statement log when `log_sql_ligado`, each for appending and
// each with its header line.
void abre_logs(logs_execucao& logs, bool log_sql_ligado);

// One entry of the run log.
void grava_log(logs_execucao& logs, const QString& entrada);

// One entry of the statement log: the statement exactly as sent and, when it has any, the
// values bound to it. Does nothing while the statement log is off or closed.
void grava_sql(logs_execucao& logs, const QString& instrucao, const QVariantList& valores = {});

// One entry appended to the run log outside a run (no header line), e.g. when an
// interrupted run is undone later.
void grava_log_avulso(const QString& entrada);

// Closes the logs that are open.
void fecha_logs(logs_execucao& logs);

// A value of the source as it stands inside a line of the run log or a message: control
// characters escaped (\r, \n, \t, \xHH for the others), the backslash doubled, and a
// character that Windows-1252 cannot hold as \u{HHHH}, so that the line stays one line of the
// program's own and shows what the source held.
QString texto_visivel(const QString& valor);

// How the statement log shows one bound value: NULL for a null, otherwise an SQL literal
// ('text' with quotes doubled, control characters as CHR(n), numbers as plain digits).
QString literal_sql(const QVariant& valor);

} // namespace quorvel
