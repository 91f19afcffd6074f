#include "import/insere_cdr_lotes.h"

#include "database/error.h"
#include "database/value.h"

#include <QHash>
#include <exception>
#include <optional>
#include <vector>

namespace quorvel {
namespace {

// One record of a batch, read and built, its statements not yet sent.
struct registro_lote
{
    registro_em_voo origem; // its number and what its source row holds
    QString ramal;
    bool ramal_novo = false; // the first of a stretch of one extension
    QString duracao;         // as normalised, for the run log of a record left out
    cdr_montado cdr;
    bool enviado() const { return cdr.numero_b_aceito && cdr.duracao_numerica; }
};

// The records read for one batch, and what stopped the reading, if anything did. `falho` is
// the record whose failure came after its extension count (the loop that waits has
// answered that count, and written its line, before the record failed).
struct lote
{
    std::vector<registro_lote> registros;
    std::optional<registro_lote> falho;
    std::exception_ptr falha;
};

// An error of the record being read: named by it, as importa_registro names it.
std::exception_ptr falha_do_registro(const registro_em_voo& origem, const contexto_cdr& contexto)
{
    try {
        throw;
    } catch (const LogError&) {
        return std::current_exception();
    } catch (const Error& erro) {
        return std::make_exception_ptr(erro_registro(erro, origem, contexto));
    } catch (...) {
        return std::current_exception();
    }
}

// Reads up to `tamanho` records from the source result, each normalised and built. A failure
// ends the batch at the record it happened at; the records before it are sent first.
lote le_lote(Recordset& linhas, const contexto_cdr& contexto, estado_cdr& estado,
             const parametros_importacao& p_normalizador, qint64& lidos, int tamanho,
             const passos_registro& passos)
{
    lote l;
    while (!linhas.eof() && int(l.registros.size()) < tamanho) {
        registro_lote r;
        try {
            passos.antes();
        } catch (...) {
            l.falha = std::current_exception();
            return l;
        }
        r.origem = {++lidos, linhas.value(1), linhas.value(2), linhas.value(3)};
        registro_normalizado registro;
        try {
            registro = normaliza_registro(linhas, p_normalizador);
        } catch (...) {
            l.falha = falha_do_registro(r.origem, contexto);
            return l;
        }
        r.ramal = registro.ramal;
        r.ramal_novo = registro.ramal != estado.ultimo_ramal;
        estado.ultimo_ramal = registro.ramal;
        r.duracao = registro.duracao;
        try {
            r.cdr = monta_cdr(contexto, std::move(registro));
        } catch (...) {
            l.falha = falha_do_registro(r.origem, contexto);
            l.falho = std::move(r);
            return l;
        }
        l.registros.push_back(std::move(r));
        try {
            linhas.move_next();
        } catch (...) {
            l.falha = std::current_exception();
            return l;
        }
    }
    return l;
}

// Ends the batch at record `i`, which failed after its extension count.
void corta_apos_contagem(lote& l, size_t i, std::exception_ptr falha)
{
    l.falho = std::move(l.registros[i]);
    l.registros.resize(i);
    l.falha = std::move(falha);
}

// The count of each distinct extension of the batch, once, in record order. A count that
// fails ends the batch at the first record of that extension.
QHash<QString, qint16> conta_ramais(Connection& conexao, lote& l, const contexto_cdr& contexto)
{
    QHash<QString, qint16> contagens;
    const size_t total = l.registros.size() + (l.falho ? 1 : 0);
    for (size_t i = 0; i < total; ++i) {
        const registro_lote& r = i < l.registros.size() ? l.registros[i] : *l.falho;
        if (contagens.contains(r.ramal))
            continue;
        try {
            contagens.insert(r.ramal,
                             as_int16(conexao.execute(contagem_ramal(), {r.ramal}).value(0)));
        } catch (const Error& erro) {
            l.falha = std::make_exception_ptr(erro_registro(erro, r.origem, contexto));
            l.registros.resize(std::min(i, l.registros.size()));
            l.falho.reset();
            break;
        }
    }
    return contagens;
}

void nota_ramal(logs_execucao& logs, estado_cdr& estado, const registro_lote& r,
                const QHash<QString, qint16>& contagens)
{
    if (r.ramal_novo && contagens.value(r.ramal, 1) == 0) {
        grava_log(logs, QStringLiteral("Ramal ") + texto_visivel(r.ramal) +
                            QStringLiteral(" não está cadastrado.\r"));
        estado.ramais_nao_cadastrados.insert(r.ramal);
    }
}

// Sends one batch: the counts, every insert to the statement log, the inserts due as one
// array; then each record's lines, counts and progress in record order, up to the record
// that failed.
void envia_lote(Connection& conexao, logs_execucao& logs, const contexto_cdr& contexto,
                estado_cdr& estado, lote& l, const passos_registro& passos)
{
    const QHash<QString, qint16> contagens = conta_ramais(conexao, l, contexto);
    for (size_t i = 0; i < l.registros.size(); ++i) {
        try {
            grava_sql(logs, l.registros[i].cdr.instrucao, l.registros[i].cdr.valores);
        } catch (...) {
            corta_apos_contagem(l, i, std::current_exception());
            break;
        }
    }
    std::vector<QVariantList> linhas;
    for (const registro_lote& r : l.registros)
        if (r.enviado())
            linhas.push_back(r.cdr.valores);
    Connection::ArrayOutcome resultado;
    try {
        resultado = conexao.execute_array(contexto.insercao, linhas);
    } catch (const Error& erro) {
        resultado.failure = erro; // the array as a whole: it fails at its first record
    }

    qsizetype indice = 0; // of the record's row in the array
    for (const registro_lote& r : l.registros) {
        nota_ramal(logs, estado, r, contagens);
        if (r.enviado()) {
            if (indice++ == resultado.done && resultado.failure)
                throw erro_registro(*resultado.failure, r.origem, contexto);
            ++estado.enviados;
        } else {
            ++estado.nao_enviados;
            // "Ignorar" for a missing called number is the operator's choice; a bad duration
            // is not.
            if (!r.cdr.duracao_numerica)
                grava_log(logs, QStringLiteral("Registro %1 não importado: duração inválida (%2).")
                                    .arg(r.origem.numero)
                                    .arg(texto_visivel(r.duracao)));
        }
        passos.concluido(r.origem.numero);
    }
    if (l.falho)
        nota_ramal(logs, estado, *l.falho, contagens);
    if (l.falha)
        std::rethrow_exception(l.falha);
}

} // namespace

void carrega_em_lotes(Connection& conexao, logs_execucao& logs, const contexto_cdr& contexto,
                      estado_cdr& estado, Recordset& linhas,
                      const parametros_importacao& p_normalizador, qint64 lidos, int tamanho_lote,
                      int registros_por_transacao, const passos_registro& passos)
{
    const bool em_transacao = registros_por_transacao > 1;
    qint64 desde_confirmacao = 0;
    try {
        if (em_transacao)
            conexao.begin_transaction();
        while (!linhas.eof()) {
            // A batch never spans two transactions.
            const int tamanho = em_transacao
                                    ? int(std::min<qint64>(tamanho_lote, registros_por_transacao -
                                                                             desde_confirmacao))
                                    : tamanho_lote;
            const qint64 antes = lidos;
            lote l = le_lote(linhas, contexto, estado, p_normalizador, lidos, tamanho, passos);
            envia_lote(conexao, logs, contexto, estado, l, passos);
            desde_confirmacao += lidos - antes;
            if (em_transacao && desde_confirmacao >= registros_por_transacao && !linhas.eof()) {
                conexao.commit();
                conexao.begin_transaction();
                desde_confirmacao = 0;
            }
        }
        if (em_transacao)
            conexao.commit();
    } catch (...) {
        conexao.rollback();
        throw;
    }
}

} // namespace quorvel
