#include "window/leitores_de_tela.h"

#include <QGroupBox>
#include <QLabel>
#include <QProgressBar>

namespace quorvel {
namespace {

// The label that names a field: the one in the same frame on the field's line (or just above
// it, overlapping its top), starting left of the field or where it starts.
const controle_janela* rotulo_de(const controle_janela& campo,
                                 const std::vector<controle_janela>& controles)
{
    for (const controle_janela& c : controles) {
        const bool mesma_linha =
            c.topo < campo.topo + campo.altura && campo.topo < c.topo + c.altura;
        if (c.tipo == tipo_controle::rotulo && c.container == campo.container && mesma_linha &&
            c.esquerda <= campo.esquerda)
            return &c;
    }
    return nullptr;
}

// An option by what it does with what its frame names: "Importar ligações com NumeroB nulo",
// never only "Importar", which is the name of the button that starts a run.
QString nome_opcao(const controle_janela& opcao, const controles_por_nome& controles)
{
    const auto* frame = qobject_cast<const QGroupBox*>(controle_de(controles, opcao.container));
    QString assunto = frame ? frame->title().trimmed() : QString();
    if (assunto.isEmpty())
        return opcao.legenda;
    assunto[0] = assunto[0].toLower();
    return opcao.legenda + QLatin1Char(' ') + assunto;
}

bool e_entrada(tipo_controle tipo)
{
    return tipo == tipo_controle::campo_texto || tipo == tipo_controle::campo_senha ||
           tipo == tipo_controle::lista || tipo == tipo_controle::lista_suspensa;
}

} // namespace

// A screen reader reads each field by the label beside it, not by the frame around it.
void nomeia_para_leitores_de_tela(const janela_edicao& janela_tabela,
                                  const controles_por_nome& controles, LinhaStatus* status,
                                  QProgressBar* progresso)
{
    const auto controle = [&controles](const QString& nome) {
        return controle_de(controles, nome);
    };
    for (const controle_janela& c : janela_tabela.controles) {
        if (c.tipo == tipo_controle::moldura)
            controle(c.nome)->setAccessibleName(c.legenda.trimmed());
        if (c.tipo == tipo_controle::opcao)
            controle(c.nome)->setAccessibleName(nome_opcao(c, controles));
        if (!e_entrada(c.tipo))
            continue;
        if (const controle_janela* rotulo = rotulo_de(c, janela_tabela.controles)) {
            auto* label = qobject_cast<QLabel*>(controle(rotulo->nome));
            label->setBuddy(controle(c.nome));
            controle(c.nome)->setAccessibleName(rotulo->legenda.trimmed());
        } else if (auto* frame = qobject_cast<QGroupBox*>(controle(c.nome)->parentWidget())) {
            controle(c.nome)->setAccessibleName(frame->title().trimmed());
        }
    }
    // The fields and buttons whose label says nothing on its own.
    controle(QStringLiteral("Text5"))->setAccessibleName(QStringLiteral("Nome da configuração"));
    controle(QStringLiteral("Command3"))->setAccessibleName(QStringLiteral("Escolher arquivo"));
    status->setAccessibleName(QStringLiteral("Situação da importação"));
    progresso->setAccessibleName(QStringLiteral("Andamento da importação"));
}

} // namespace quorvel
