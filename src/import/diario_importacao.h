#pragma once

#include <QDateTime>
#include <QString>
#include <optional>
#include <vector>

namespace quorvel {

// How far a run got, noted in its journal before each phase starts.
enum class fase_diario {
    gravando,   // writing its bill header and call records
    concluindo, // its completion update is being sent: it may have taken effect
    desfazendo, // deleting what it wrote: never a completed run, whatever is left
};

// The billing session a run wrote on, as the server names it (PostgreSQL only): before a
// lost outcome is decided, that session must be gone, or a statement of it still running
// could take effect after the decision. A pid alone could be another session's later on.
struct sessao_faturamento
{
    qint64 pid = 0;          // the server process (PQbackendPID); 0 when unknown (ODBC)
    QString inicio_sessao;   // its backend_start, as seconds since 1970 in the server's text
    QString inicio_servidor; // pg_postmaster_start_time, the same way: a restart ends it
    bool conhecida() const { return pid != 0; }
};

// How a journal file read.
enum class leitura_diario {
    legivel,       // every key there, its tag the one its name carries
    ilegivel,      // truncated, garbled or empty: only the tag of its name is known
    inconsistente, // its content names another tag than its file name does
};

// The journal of a run in progress: a small settings file beside quorvel.ini, written before
// the run's first tagged write to the billing database and removed once the run completed or
// its undoing succeeded. A journal found later belongs to a run that was cut off (the process
// killed, a crash, a power loss), unless the run that wrote it still holds its lock. It names
// what is needed to remove its rows and never holds the password.
struct diario_importacao
{
    QString marca;   // the run tag in RML_ULT_COMPARTILHAMENTO and CONTA_ROUTE
    QString banco;   // the billing data source, as typed
    QString usuario; // the billing user
    QString edicao;  // "quorvel5" or "quorvel"
    QDateTime inicio;
    fase_diario fase = fase_diario::gravando;
    sessao_faturamento sessao = {};
    QString arquivo = {}; // the source file, as typed, for the operator to know which run it was

    // As found on disk (diarios_encontrados).
    leitura_diario leitura = leitura_diario::legivel;
    QString marca_interna = {}; // the tag inside an inconsistent journal
    bool em_andamento = false;  // the run that wrote it is alive and holds its lock
    bool concluindo() const { return fase == fase_diario::concluindo; }
};

// The journal's file name in the program folder.
QString arquivo_diario(const QString& marca);

// The lock a running program holds on its journal for the whole run (flock on a file beside
// the journal, taken before the journal is written): the kernel drops it when the process
// ends, however it ends, so a journal whose lock is free belongs to a run that is over.
class trava_diario
{
public:
    // Takes the lock of the journal with this tag without waiting; nothing when a live
    // process holds it. Raises Error when the lock file cannot be made.
    static std::optional<trava_diario> toma(const QString& marca);
    trava_diario(trava_diario&& outra) noexcept;
    trava_diario& operator=(trava_diario&& outra) noexcept;
    ~trava_diario(); // lets go of the lock; its file stays
    // Removes the lock file and lets go of the lock: once the journal itself is gone.
    void apaga();

private:
    trava_diario(int descritor, QString caminho);
    int descritor_ = -1;
    QString caminho_;
};

// Whether a live process holds the lock of the journal with this tag.
bool diario_em_uso(const QString& marca);

// Writes the journal in one step, in the phase gravando; raises Error when it cannot be
// written.
void grava_diario(const diario_importacao& diario);

// Notes in the journal of the run with this tag the phase it starts now. Appends to the file
// in place, so it works in a folder that no longer takes new files; raises Error when the
// note cannot be written.
void anota_fase_diario(const QString& marca, fase_diario fase);

// Removes the journal of the run with this tag; raises Error when it stays.
void apaga_diario(const QString& marca);

// The journal with this tag, read as diarios_encontrados reads it; nothing when it is gone.
std::optional<diario_importacao> le_diario(const QString& marca);

// Every journal in the program folder, oldest run first (an unreadable one last).
std::vector<diario_importacao> diarios_encontrados();

} // namespace quorvel
