#include "window/main_window.h"

#include "database/error.h"
#include "import/importacao.h"
#include "profiles/profile.h"
#include "reference_lists/reference_lists.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <cmath>
#include <stdexcept>

namespace quorvel {
namespace {

// 15 twips a pixel at 96 dots per inch; Qt scales the pixels for other screens.
int pixels(int twips)
{
    return static_cast<int>(std::lround(twips / 15.0));
}

QRect area(const controle_janela& c)
{
    return {pixels(c.esquerda), pixels(c.topo), pixels(c.largura), pixels(c.altura)};
}

// A box without a title of its own carries the application's title.
const QString titulo_aplicacao = QStringLiteral("quorvel");

// The run inputs by the name the window's table gives them.
using P = parametros_importacao;
const std::map<QString, QString P::*> entradas_texto = {
    {"usuario", &P::usuario},
    {"senha", &P::senha},
    {"banco", &P::banco},
    {"caminho_mdb", &P::caminho_mdb},
    {"tabela", &P::tabela},
    {"coluna_numero_b", &P::coluna_numero_b},
    {"coluna_ramal", &P::coluna_ramal},
    {"coluna_data_inicio", &P::coluna_data_inicio},
    {"coluna_hora_inicio", &P::coluna_hora_inicio},
    {"coluna_duracao", &P::coluna_duracao},
    {"coluna_custo", &P::coluna_custo},
    {"vencimento", &P::vencimento},
    {"descricao_conta", &P::descricao_conta},
    {"data_inicio_nula", &P::data_inicio_nula},
};
const std::map<QString, escolha_lista P::*> entradas_escolha = {
    {"descricao_operadora", &P::descricao_operadora},
    {"tipo_conta", &P::tipo_conta},
    {"cliente", &P::cliente},
};
const std::map<QString, int P::*> entradas_indice = {
    {"formato_duracao", &P::formato_duracao},
    {"separador_decimal", &P::separador_decimal},
};

bool entrada_conhecida(const QString& papel)
{
    return entradas_texto.contains(papel) || entradas_escolha.contains(papel) ||
           entradas_indice.contains(papel) || papel == QLatin1String("importar_numero_b_nulo");
}

// The text fields that a profile keeps, by the control that shows each.
const std::pair<const char*, QString campos_perfil::*> campos_texto_perfil[] = {
    {"Text1", &campos_perfil::usuario},
    {"Text2", &campos_perfil::senha},
    {"Text3", &campos_perfil::banco},
    {"Text6", &campos_perfil::tabela},
    {"Text7", &campos_perfil::coluna_numero_b},
    {"Text8", &campos_perfil::coluna_ramal},
    {"Text9", &campos_perfil::coluna_data_inicio},
    {"Text10", &campos_perfil::coluna_hora_inicio},
    {"Text11", &campos_perfil::coluna_duracao},
    {"Text12", &campos_perfil::coluna_custo},
};

// The position of the selected item and its text; -1 and the empty text when none is.
escolha_lista escolha_de(const QWidget* widget)
{
    if (const auto* list = qobject_cast<const QListWidget*>(widget)) {
        const QList<QListWidgetItem*> selected = list->selectedItems();
        if (selected.isEmpty())
            return {};
        return {list->row(selected.first()), selected.first()->text()};
    }
    const auto* combo = qobject_cast<const QComboBox*>(widget);
    return {combo->currentIndex(), combo->currentIndex() < 0 ? QString() : combo->currentText()};
}

void limpa_escolha(QListWidget* list)
{
    list->clearSelection();
    list->setCurrentItem(nullptr);
}

// Adds an item as the last one without choosing anything: a combo box chooses its first item
// by itself when it gets one.
void acrescenta_sem_escolher(QComboBox* combo, const QString& item)
{
    const int chosen = combo->currentIndex();
    combo->addItem(item);
    combo->setCurrentIndex(chosen);
}

} // namespace

QString texto_data(const QDateTime& agora)
{
    const QDate hoje = agora.toLocalTime().date();
    return QStringLiteral("%1/%2/%3")
        .arg(hoje.day(), 2, 10, QLatin1Char('0'))
        .arg(hoje.month(), 2, 10, QLatin1Char('0'))
        .arg(hoje.year(), 4, 10, QLatin1Char('0'));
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

MainWindow::MainWindow(const edicao& edicao, relogio relogio, executor_importacao importacao)
    : edicao_(edicao), janela_(janela_de(edicao)), relogio_(std::move(relogio)),
      importacao_(std::move(importacao))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("Quorvel"));
    setFont(fonte_janela());
    setGeometry(pixels(janela_.esquerda), pixels(janela_.topo), pixels(janela_.largura),
                pixels(janela_.altura));
    cria_controles();
    cria_barra_progresso();
    liga_eventos();

    operacoes_.mostra_mensagem = [this](const QString& texto, tipo_mensagem tipo,
                                        const QString& titulo) {
        return mostra_mensagem(texto, tipo, titulo);
    };
    operacoes_.define_status = [this](const QString& texto) { define_status(texto); };
    operacoes_.habilita_importar = [this](bool habilitado) {
        botao(QStringLiteral("Command2"))->setEnabled(habilitado);
    };
    operacoes_.processa_eventos = [] { QCoreApplication::processEvents(); };
    operacoes_.atualiza_listas = [this] { atualiza_operadoras(); };
    operacoes_.mostra_progresso = [this](double lidos, double total) {
        mostra_progresso(lidos, total);
    };
    operacoes_.fechamento_pedido = [this] { return fechamento_pedido_; };

    inicia();
}

void MainWindow::cria_controles()
{
    std::map<QString, QButtonGroup*> grupos; // one group of options per frame
    for (const controle_janela& c : janela_.controles) {
        QWidget* container = c.container.isEmpty() ? this : controle(c.container);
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
            auto* combo = new QComboBox(container);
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
            widget = option;
            break;
        }
        case tipo_controle::linha_status: {
            auto* status = new QLabel(c.legenda, container);
            status->setAlignment(Qt::AlignCenter);
            status_ = status;
            widget = status;
            break;
        }
        case tipo_controle::dialogo_arquivo: {
            // Qt's own dialog, not the desktop's, so that it shows the same everywhere.
            auto* dialog = new QFileDialog(this, QStringLiteral("Abrir arquivo"), QString(),
                                           QStringLiteral("Arquivos do Access (*.mdb)"));
            dialog->setOption(QFileDialog::DontUseNativeDialog);
            dialog->setFileMode(QFileDialog::ExistingFile);
            dialog->setAcceptMode(QFileDialog::AcceptOpen);
            dialogo_arquivo_ = dialog;
            widget = dialog;
            break;
        }
        }
        widget->setObjectName(c.nome);
        if (c.tipo != tipo_controle::dialogo_arquivo)
            widget->setGeometry(area(c));
        if (!c.papel.isEmpty() && !entrada_conhecida(c.papel))
            throw std::logic_error("unknown run input in the window's table");
        controles_[c.nome] = widget;
    }
}

// A thin bar under the status line, in the gap above "Importar"; it moves no control.
void MainWindow::cria_barra_progresso()
{
    progresso_ = new QProgressBar(status_->parentWidget());
    progresso_->setObjectName(QStringLiteral("BarraProgresso"));
    progresso_->setTextVisible(false);
    progresso_->setRange(0, 1000);
    progresso_->setValue(0);
    const QRect line = status_->geometry();
    progresso_->setGeometry(line.left(), line.bottom() + 2, line.width(), 5);
}

void MainWindow::liga_eventos()
{
    connect(botao(QStringLiteral("Command1")), &QPushButton::clicked, this,
            [this] { atualiza_operadoras(); });
    connect(botao(QStringLiteral("Command2")), &QPushButton::clicked, this, [this] { importa(); });
    connect(botao(QStringLiteral("Command3")), &QPushButton::clicked, this,
            [this] { escolhe_arquivo(); });
    connect(botao(QStringLiteral("Command4")), &QPushButton::clicked, this,
            [this] { salva_perfil(); });
    connect(botao(QStringLiteral("Command5")), &QPushButton::clicked, this,
            [this] { abre_perfil(); });
}

void MainWindow::inicia()
{
    for (int i = 1; i <= 12; ++i)
        campo(QStringLiteral("Text%1").arg(i))->clear();
    const QString hoje = texto_data(relogio_());
    campo(QStringLiteral("Text13"))->setText(hoje);
    campo(QStringLiteral("Text14"))->setText(hoje);
    if (controles_.contains(QStringLiteral("Text15")))
        campo(QStringLiteral("Text15"))->clear();
    for (const controle_janela& c : janela_.controles) {
        if (c.tipo == tipo_controle::lista_suspensa)
            lista_suspensa(c.nome)->setCurrentIndex(-1);
        if (c.tipo == tipo_controle::opcao)
            qobject_cast<QRadioButton*>(controle(c.nome))->setChecked(c.escolhido);
    }
}

parametros_importacao MainWindow::parametros() const
{
    parametros_importacao p;
    for (const controle_janela& c : janela_.controles) {
        if (c.papel.isEmpty())
            continue;
        QWidget* widget = controle(c.nome);
        if (const auto texto = entradas_texto.find(c.papel); texto != entradas_texto.end())
            p.*(texto->second) = campo(c.nome)->text();
        else if (const auto escolha = entradas_escolha.find(c.papel);
                 escolha != entradas_escolha.end())
            p.*(escolha->second) = escolha_de(widget);
        else if (const auto indice = entradas_indice.find(c.papel); indice != entradas_indice.end())
            p.*(indice->second) = lista_suspensa(c.nome)->currentIndex();
        else
            p.importar_numero_b_nulo = qobject_cast<QRadioButton*>(widget)->isChecked();
    }
    return p;
}

void MainWindow::atualiza_operadoras()
{
    destino_listas destino;
    QListWidget* operadoras = lista(QStringLiteral("List1"));
    destino.operadoras = {[operadoras] { operadoras->clear(); },
                          [operadoras](const QString& item) { operadoras->addItem(item); }};
    const auto combo_de = [this](const QString& nome) -> lista_referencia {
        if (!controles_.contains(nome))
            return {};
        QComboBox* combo = lista_suspensa(nome);
        return {[combo] { combo->clear(); },
                [combo](const QString& item) { acrescenta_sem_escolher(combo, item); }};
    };
    destino.tipos_conta = combo_de(QStringLiteral("Combo2"));
    destino.clientes = combo_de(QStringLiteral("Combo3"));
    destino.mostra_erro = [this](const QString& descricao) {
        mostra_mensagem(descricao, tipo_mensagem::erro_critico, QStringLiteral("Erro"));
    };
    quorvel::atualiza_operadoras({campo(QStringLiteral("Text1"))->text(),
                                  campo(QStringLiteral("Text2"))->text(),
                                  campo(QStringLiteral("Text3"))->text()},
                                 edicao_.listas_tipo_cliente, destino);
}

void MainWindow::importa()
{
    if (!importacao_ || importando_)
        return;
    importando_ = true;
    fechamento_pedido_ = false;
    try {
        importacao_(parametros(), operacoes_);
    } catch (const std::exception& error) {
        // The run reports its own failures; this is the last guard, so nothing is lost silently.
        mostra_mensagem(description_of(error), tipo_mensagem::erro_critico, QStringLiteral("Erro"));
    }
    importando_ = false;
    mostra_progresso(0, 0);
    if (fechamento_pedido_)
        close();
}

void MainWindow::escolhe_arquivo()
{
    if (dialogo_arquivo_->exec() != QDialog::Accepted)
        return;
    const QStringList escolhidos = dialogo_arquivo_->selectedFiles();
    if (!escolhidos.isEmpty())
        campo(QStringLiteral("Text4"))->setText(QDir::toNativeSeparators(escolhidos.first()));
}

void MainWindow::salva_perfil()
{
    const QString nome = campo(QStringLiteral("Text5"))->text();
    if (nome.isEmpty()) {
        mostra_mensagem(QStringLiteral("Escreva um nome de configuração"),
                        tipo_mensagem::erro_critico, QString());
        return;
    }
    campos_perfil campos;
    for (const auto& [nome_campo, membro] : campos_texto_perfil)
        campos.*membro = campo(QLatin1String(nome_campo))->text();
    campos.formato_duracao = escolha_de(lista_suspensa(QStringLiteral("Combo1"))).texto;
    campos.operadora = escolha_de(lista(QStringLiteral("List1"))).texto;
    try {
        grava_perfil(nome, campos);
    } catch (const Error& error) {
        mostra_mensagem(error.description(), tipo_mensagem::erro_critico, QStringLiteral("Erro"));
    }
}

void MainWindow::abre_perfil()
{
    if (edicao_.abrir_mostra_aguarde) {
        define_status(QStringLiteral("Aguarde..."));
        QCoreApplication::processEvents();
    }
    const campos_perfil campos = le_perfil(campo(QStringLiteral("Text5"))->text());
    for (const auto& [nome_campo, membro] : campos_texto_perfil)
        campo(QLatin1String(nome_campo))->setText(campos.*membro);
    if (const std::optional<int> unidade = unidade_duracao(campos.formato_duracao))
        lista_suspensa(QStringLiteral("Combo1"))->setCurrentIndex(*unidade);

    if (!campos.usuario.isEmpty() && !campos.senha.isEmpty() && !campos.banco.isEmpty()) {
        atualiza_operadoras();
        QListWidget* operadoras = lista(QStringLiteral("List1"));
        limpa_escolha(operadoras);
        for (int i = 0; i < operadoras->count(); ++i) {
            if (operadoras->item(i)->text() == campos.operadora) {
                operadoras->setCurrentRow(i);
                break;
            }
        }
    }
    if (edicao_.abrir_mostra_aguarde)
        define_status(QString());
}

bool MainWindow::mostra_mensagem(const QString& texto, tipo_mensagem tipo, const QString& titulo)
{
    QMessageBox box(this);
    box.setWindowTitle(titulo.isEmpty() ? titulo_aplicacao : titulo);
    box.setText(texto);
    box.setTextFormat(Qt::PlainText);
    if (tipo == tipo_mensagem::sim_nao) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setIcon(tipo == tipo_mensagem::erro_critico ? QMessageBox::Critical : QMessageBox::NoIcon);
    return box.exec() != QMessageBox::No;
}

void MainWindow::define_status(const QString& texto)
{
    status_->setText(texto);
}

void MainWindow::mostra_progresso(double lidos, double total)
{
    const double parte = total > 0 ? std::clamp(lidos / total, 0.0, 1.0) : 0.0;
    progresso_->setValue(static_cast<int>(std::lround(parte * progresso_->maximum())));
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // During a run the window stays until the run has undone its work; the run sees the
    // request at its next record and the window closes as soon as the run returns.
    if (importando_) {
        fechamento_pedido_ = true;
        event->ignore();
        return;
    }
    event->accept();
}

QWidget* MainWindow::controle(const QString& nome) const
{
    const auto found = controles_.find(nome);
    if (found == controles_.end())
        throw std::logic_error("control missing from the window's table: " + nome.toStdString());
    return found->second;
}

QLineEdit* MainWindow::campo(const QString& nome) const
{
    return qobject_cast<QLineEdit*>(controle(nome));
}

QComboBox* MainWindow::lista_suspensa(const QString& nome) const
{
    return qobject_cast<QComboBox*>(controle(nome));
}

QListWidget* MainWindow::lista(const QString& nome) const
{
    return qobject_cast<QListWidget*>(controle(nome));
}

QPushButton* MainWindow::botao(const QString& nome) const
{
    return qobject_cast<QPushButton*>(controle(nome));
}

std::unique_ptr<MainWindow> create_main_window(const edicao& edicao, relogio relogio,
                                               executor_importacao importacao)
{
    if (!importacao)
        importacao = [&edicao, relogio](const parametros_importacao& parametros,
                                        const operacoes_janela& janela) {
            executa_importacao(parametros, edicao, janela, relogio);
        };
    return std::make_unique<MainWindow>(edicao, std::move(relogio), std::move(importacao));
}

} // namespace quorvel
