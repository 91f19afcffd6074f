#include "editions/operacoes_terminal.h"

#include <QElapsedTimer>
#include <QStringList>
#include <cmath>
#include <poll.h>

namespace quorvel {
namespace {

const QString titulo_aplicacao = QStringLiteral("quorvel");

// What the status line and the progress bar become on a terminal. The run sets the status
// text of a record just before its progress: a status text is held until the next report
// shows whether it is a record's progress (then it is the start of the progress line) or a
// status of its own (then it is written as a line).
class Relato
{
public:
    explicit Relato(terminal t) : t_(std::move(t))
    {
        if (!t_.milissegundos) {
            auto relogio = std::make_shared<QElapsedTimer>();
            relogio->start();
            t_.milissegundos = [relogio] { return relogio->elapsed(); };
        }
    }
    Relato(const Relato&) = delete;
    Relato& operator=(const Relato&) = delete;
    // The run's last status (its result) has no report after it to show it: written when
    // the run lets go of its operations.
    ~Relato()
    {
        escreve_pendente();
        termina_linha_progresso();
    }

    bool mensagem(const QString& texto, tipo_mensagem tipo, const QString& titulo)
    {
        escreve_pendente();
        termina_linha_progresso();
        const QString sem_titulo = t_.nome_programa.isEmpty() ? titulo_aplicacao : t_.nome_programa;
        const QString linha =
            (titulo.isEmpty() ? sem_titulo : titulo) + QStringLiteral(": ") + uma_linha(texto);
        if (tipo != tipo_mensagem::sim_nao) {
            *t_.erros << linha << Qt::endl;
            return true;
        }
        return responde(linha);
    }

    void status(const QString& texto)
    {
        escreve_pendente();
        pendente_ = texto;
    }

    void progresso(double lidos, double total)
    {
        if (lidos <= 0) {
            termina_linha_progresso();
            escreve_pendente();
            inicio_ms_.reset();
            return;
        }
        const QString texto = pendente_;
        pendente_.clear();
        const qint64 agora = t_.milissegundos();
        if (!inicio_ms_) {
            inicio_ms_ = agora;
            ultimo_ms_.reset();
        }
        const bool ultimo = lidos >= total;
        const qint64 intervalo = t_.saida_no_terminal ? 100 : t_.intervalo_progresso_ms;
        if (!ultimo && ultimo_ms_ && agora - *ultimo_ms_ < intervalo)
            return;
        if (!t_.saida_no_terminal && ultimo)
            return; // the result line follows at once
        if (!t_.saida_no_terminal && !ultimo_ms_) {
            ultimo_ms_ = agora; // the first plain line after one interval, not at once
            return;
        }
        ultimo_ms_ = agora;
        const QString linha = texto + ritmo(lidos, total, agora - *inicio_ms_);
        if (t_.saida_no_terminal) {
            // Back to the start of the line, the new text, and the rest of the old one erased.
            *t_.saida << '\r' << linha << "\x1b[K" << Qt::flush;
            linha_aberta_ = true;
        } else {
            *t_.saida << linha << Qt::endl;
        }
    }

    bool interrompida() const { return t_.interrupcao_pedida && t_.interrupcao_pedida(); }

private:
    static QString uma_linha(const QString& texto)
    {
        QStringList partes = texto.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        for (QString& parte : partes)
            parte = parte.trimmed();
        partes.removeAll(QString());
        return partes.join(QLatin1Char(' '));
    }

    static QString ritmo(double lidos, double total, qint64 decorridos_ms)
    {
        if (decorridos_ms < 1000)
            return QString();
        const double por_segundo = lidos * 1000.0 / double(decorridos_ms);
        QString texto = QStringLiteral(" (%1 registros/s").arg(qRound64(por_segundo));
        if (total > lidos && por_segundo > 0)
            texto += QStringLiteral(", faltam ") +
                     texto_duracao(qint64(std::ceil((total - lidos) / por_segundo)));
        return texto + QLatin1Char(')');
    }

    bool responde(const QString& pergunta)
    {
        if (t_.resposta) {
            const QString opcao = !t_.opcao_resposta.isEmpty() ? t_.opcao_resposta
                                  : *t_.resposta               ? QStringLiteral("--sim")
                                                               : QStringLiteral("--nao");
            *t_.erros << pergunta << (*t_.resposta ? " Sim (" : " Não (") << opcao << ')'
                      << Qt::endl;
            return *t_.resposta;
        }
        if (!t_.entrada_no_terminal || !t_.entrada) {
            *t_.erros << pergunta << " Não (sem terminal para perguntar; --sim responde Sim)"
                      << Qt::endl;
            return false;
        }
        *t_.erros << pergunta << " [s/N] " << Qt::flush;
        if (!espera_resposta()) {
            *t_.erros << Qt::endl << pergunta << " Não (interrompida)" << Qt::endl;
            return false;
        }
        const QString resposta = t_.entrada->readLine().trimmed().toLower();
        return resposta == QLatin1String("s") || resposta == QLatin1String("sim");
    }

    // Waits for a line on the input; false when a stop is asked for first (Ctrl+C at the
    // question answers No).
    bool espera_resposta() const
    {
        if (t_.descritor_entrada < 0)
            return true;
        for (;;) {
            if (interrompida())
                return false;
            pollfd entrada{t_.descritor_entrada, POLLIN, 0};
            if (poll(&entrada, 1, 100) > 0)
                return !interrompida();
        }
    }

    void escreve_pendente()
    {
        if (pendente_.isEmpty())
            return;
        termina_linha_progresso();
        *t_.saida << pendente_ << Qt::endl;
        pendente_.clear();
    }

    void termina_linha_progresso()
    {
        if (linha_aberta_)
            *t_.saida << Qt::endl;
        linha_aberta_ = false;
    }

    terminal t_;
    QString pendente_;
    std::optional<qint64> inicio_ms_;
    std::optional<qint64> ultimo_ms_;
    bool linha_aberta_ = false;
};

} // namespace

QString texto_duracao(qint64 segundos)
{
    const qint64 horas = segundos / 3600;
    const qint64 minutos = segundos / 60 % 60;
    const QString mm_ss =
        QStringLiteral("%1:%2")
            .arg(horas > 0 ? QStringLiteral("%1").arg(minutos, 2, 10, QLatin1Char('0'))
                           : QString::number(minutos))
            .arg(segundos % 60, 2, 10, QLatin1Char('0'));
    return horas > 0 ? QStringLiteral("%1:%2").arg(horas).arg(mm_ss) : mm_ss;
}

operacoes_janela operacoes_terminal(terminal t)
{
    auto relato = std::make_shared<Relato>(std::move(t));
    operacoes_janela operacoes;
    operacoes.mostra_mensagem = [relato](const QString& texto, tipo_mensagem tipo,
                                         const QString& titulo) {
        return relato->mensagem(texto, tipo, titulo);
    };
    operacoes.define_status = [relato](const QString& texto) { relato->status(texto); };
    operacoes.habilita_importar = [](bool) {};
    operacoes.processa_eventos = [] {};
    operacoes.atualiza_listas = [] {};
    operacoes.mostra_progresso = [relato](double lidos, double total) {
        relato->progresso(lidos, total);
    };
    operacoes.fechamento_pedido = [relato] { return relato->interrompida(); };
    return operacoes;
}

} // namespace quorvel
