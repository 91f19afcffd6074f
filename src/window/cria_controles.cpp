#include "window/cria_controles.h"

#include "window/lista_suspensa.h"
#include "window/modelo_arquivos.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <stdexcept>

namespace quorvel {
namespace {

QRect area(const controle_janela& c)
{
    return {pixels(c.esquerda), pixels(c.topo), pixels(c.largura), pixels(c.altura)};
}

} // namespace

QWidget* controle_de(const controles_por_nome& controles, const QString& nome)
{
    const auto found = controles.find(nome);
    if (found == controles.end())
        throw std::logic_error("control missing from the window's table: " + nome.toStdString());
    return found->second;
}

controles_criados cria_controles(const janela_edicao& janela_tabela, QWidget* janela)
{
    controles_criados criados;
    std::map<QString, QButtonGroup*> grupos; // one group of options per frame
    for (const controle_janela& c : janela_tabela.controles) {
        QWidget* container =
            c.container.isEmpty() ? janela : controle_de(criados.por_nome, c.container);
        QWidget* widget = nullptr;
        switch (c.tipo) {
        case tipo_controle::moldura: {
            auto* frame = new QGroupBox(c.legenda, container);
            frame->setToolTip(c.dica);
            widget = frame;
            break;
        }
        case tipo_controle::rotulo:
            widget = new QLabel(c.legenda, container);
            break;
        case tipo_controle::campo_texto:
        case tipo_controle::campo_senha: {
            auto* field = new QLineEdit(c.legenda, container);
            if (c.tipo == tipo_controle::campo_senha)
                field->setEchoMode(QLineEdit::Password);
            widget = field;
            break;
        }
        case tipo_controle::botao:
            widget = new QPushButton(c.legenda, container);
            break;
        case tipo_controle::lista: {
            auto* list = new QListWidget(container);
            list->setSelectionMode(QAbstractItemView::SingleSelection);
            widget = list;
            break;
        }
        case tipo_controle::lista_suspensa: {
            auto* combo = new ListaSuspensa(container);
            combo->addItems(c.itens);
            widget = combo;
            break;
        }
        case tipo_controle::opcao: {
            auto* option = new QRadioButton(c.legenda, container);
            QButtonGroup*& group = grupos[c.container];
            if (!group)
                group = new QButtonGroup(container);
            group->addButton(option);
            // Tab lands on the chosen option of the group, as on any desktop; the arrow keys
            // move the choice within it.
            option->setFocusPolicy(Qt::ClickFocus);
            QObject::connect(option, &QRadioButton::toggled, option, [option](bool chosen) {
                option->setFocusPolicy(chosen ? Qt::StrongFocus : Qt::ClickFocus);
            });
            widget = option;
            break;
        }
        case tipo_controle::linha_status: {
            auto* status = new LinhaStatus(container);
            status->setText(c.legenda);
            criados.status = status;
            widget = status;
            break;
        }
        case tipo_controle::dialogo_arquivo: {
            // The desktop's own dialog where one runs, Qt's otherwise; Qt's dialog matches the
            // pattern in any case of letters, so FATURA.MDB is offered too. Both kinds of
            // Access file first: a bill that came as an .accdb is not hidden by the filter the
            // dialog opens with.
            auto* dialog = new QFileDialog(janela, QStringLiteral("Abrir arquivo"));
            dialog->setNameFilters({QStringLiteral("Arquivos do Access (*.mdb *.accdb)"),
                                    QStringLiteral("Arquivos do Access (*.mdb)"),
                                    QStringLiteral("Arquivos do Access (*.accdb)")});
            dialog->setFont(fonte_janela());
            dialog->setProxyModel(new ModeloArquivos(dialog));
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            criados.dialogo_arquivo = dialog;
            widget = dialog;
            break;
        }
        }
        widget->setObjectName(c.nome);
        // A control keeps its place; what of it lies beyond its container's edge (the status
        // line of the full edition's table reaches a pixel past the window) is not drawn.
        if (c.tipo != tipo_controle::dialogo_arquivo)
            widget->setGeometry(area(c).intersected(container->rect()));
        criados.por_nome[c.nome] = widget;
    }
    return criados;
}

// A thin bar under the status line, in the gap above "Importar", and a line for the time
// left beside the status line, in the gap above it or under the bar, whichever is free: the
// status line has no room left after the progress text. Neither moves a control.
barra_progresso cria_barra_progresso(QWidget* janela, LinhaStatus* status,
                                     const controles_por_nome& controles)
{
    QWidget* pai = status->parentWidget();
    barra_progresso criada;
    QProgressBar* barra = criada.barra = new QProgressBar(pai);
    barra->setObjectName(QStringLiteral("BarraProgresso"));
    barra->setTextVisible(false);
    barra->setRange(0, 1000);
    barra->setValue(0);
    const QRect line = status->geometry();
    barra->setGeometry(line.left(), line.bottom() + 2, line.width(), 5);

    QLabel* tempo_restante = criada.tempo_restante = new QLabel(pai);
    tempo_restante->setObjectName(QStringLiteral("TempoRestante"));
    tempo_restante->setAlignment(Qt::AlignCenter);
    tempo_restante->setAccessibleName(QStringLiteral("Tempo restante"));
    const int altura = QFontMetrics(janela->font()).height() + 2;
    const auto livre = [&controles, janela, pai](const QRect& lugar) {
        for (const auto& [nome, widget] : controles)
            if (widget->parentWidget() == pai && !widget->isWindow() &&
                widget->geometry().intersects(lugar))
                return false;
        return lugar.top() >= 0 && lugar.bottom() < janela->height();
    };
    const QRect acima(line.left(), line.top() - altura - 1, line.width(), altura);
    const QRect abaixo(line.left(), barra->geometry().bottom() + 1, line.width(), altura);
    tempo_restante->setGeometry(livre(acima) ? acima : abaixo);
    return criada;
}

// The narrowest control captions ("Ignorar", "Para separar decimal de inteiro:") decide it:
// at this size they fit their places of the window's tables, and the text is still as tall
// as a desktop's small dialog font. The condensed face comes with fonts-dejavu-extra.
QFont fonte_janela()
{
    QFont fonte(QStringLiteral("DejaVu Sans Condensed"));
    fonte.setPixelSize(10);
    return fonte;
}

} // namespace quorvel
