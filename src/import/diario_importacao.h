#pragma once

#include <QDateTime>
#include <QString>
#include <vector>

namespace quorvel {

// The journal of a run in progress: a small settings file beside quorvel.ini, written before
// the run's first tagged write to the billing database and removed once the run completed or
// its undoing succeeded. A journal found later belongs to a run that was cut off (the process
// killed, a crash, a power loss) and names what is needed to remove its rows. It never holds
// the password.
struct diario_importacao
{
    QString marca;   // the run tag in RML_ULT_COMPARTILHAMENTO and CONTA_ROUTE
    QString banco;   // the billing data source, as typed
    QString usuario; // the billing user
    QString edicao;  // "quorvel5" or "quorvel"
    QDateTime inicio;
    // Noted just before the completion update is sent: a journal found with it belongs to a
    // run whose completion may have taken effect, whose bill header is then to be kept.
    bool concluindo = false;
    QString arquivo; // the source file, as typed, for the operator to know which run it was
};

// The journal's file name in the program folder.
QString arquivo_diario(const QString& marca);

// Writes the journal in one step; raises Error when it cannot be written.
void grava_diario(const diario_importacao& diario);

// Notes in the journal of the run with this tag that its completion is being sent. Appends
// to the file in place, so it works in a folder that no longer takes new files; raises Error
// when the note cannot be written.
void marca_conclusao_diario(const QString& marca);

// Removes the journal of the run with this tag; raises Error when it stays.
void apaga_diario(const QString& marca);

// Every journal in the program folder, oldest run first.
std::vector<diario_importacao> diarios_encontrados();

} // namespace quorvel
