#include "window/main_window.h"

#include "database/error.h"
#include "import/importacao.h"
#include "import/recuperacao.h"
#include "profiles/profile.h"
#include "reference_lists/reference_lists.h"
#include "window/completa_colunas.h"

#include <QAccessible>
#include <QApplication>
#include <QButtonGroup>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QInputDialog>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QTranslator>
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

bool e_entrada(tipo_controle tipo)
{
    return tipo == tipo_controle::campo_texto || tipo == tipo_controle::campo_senha ||
           tipo == tipo_controle::lista || tipo == tipo_controle::lista_suspensa;
}

} // namespace

QString texto_tempo_restante(qint64 segundos)
{
    if (segundos < 60) {
        const qint64 dezenas = std::max<qint64>(1, (segundos + 9) / 10);
        return QStringLiteral("Faltam cerca de %1 s").arg(dezenas * 10);
    }
    const qint64 minutos = (segundos + 59) / 60;
    if (minutos < 60)
        return QStringLiteral("Faltam cerca de %1 min").arg(minutos);
    return QStringLiteral("Faltam cerca de %1 h %2 min")
        .arg(minutos / 60)
        .arg(minutos % 60, 2, 10, QLatin1Char('0'));
}

QRect posicao_na_tela(const QRect& janela, const QRect& tela)
{
    QRect colocada = janela;
    colocada.moveRight(std::min(colocada.right(), tela.right()));
    colocada.moveBottom(std::min(colocada.bottom(), tela.bottom()));
    colocada.moveLeft(std::max(colocada.left(), tela.left()));
    colocada.moveTop(std::max(colocada.top(), tela.top()));
    return colocada;
}

bool instala_traducao_qt(QApplication& aplicacao)
{
    auto* traducao = new QTranslator(&aplicacao);
    if (!traducao->load(QStringLiteral("qtbase_pt_BR"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete traducao;
        qWarning("Qt's Portuguese translation qtbase_pt_BR.qm is not installed "
                 "(Debian package qt6-translations-l10n): Qt's buttons stay in English.");
        return false;
    }
    return QApplication::installTranslator(traducao);
}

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
    coloca_na_tela();
    cria_controles();
    cria_barra_progresso();
    nomeia_para_leitores_de_tela();
    liga_eventos();
    new CompletaColunas(campo(QStringLiteral("Text4")), campo(QStringLiteral("Text6")),
                        {campo(QStringLiteral("Text7")), campo(QStringLiteral("Text8")),
                         campo(QStringLiteral("Text9")), campo(QStringLiteral("Text10")),
                         campo(QStringLiteral("Text11")), campo(QStringLiteral("Text12"))},
                        this);

    operacoes_.mostra_mensagem = [this](const QString& texto, tipo_mensagem tipo,
                                        const QString& titulo) {
        return mostra_mensagem(texto, tipo, titulo);
    };
    operacoes_.define_status = [this](const QString& texto) { define_status(texto); };
    operacoes_.habilita_importar = [this](bool habilitado) { habilita_importar(habilitado); };
    operacoes_.processa_eventos = [this] { processa_eventos(); };
    operacoes_.atualiza_listas = [this] { atualiza_operadoras(); };
    operacoes_.mostra_progresso = [this](double lidos, double total) {
        mostra_progresso(lidos, total);
    };
    operacoes_.fechamento_pedido = [this] { return fechamento_pedido_; };

    inicia();

    // Once the window shows: a run cut off last time (journal beside quorvel.ini) is offered
    // for undoing, the password asked as for any connection.
    QTimer::singleShot(0, this, [this] {
        oferece_desfazer_interrompidas(
            operacoes_,
            [this](const QString& usuario, const QString& banco) -> std::optional<QString> {
                bool ok = false;
                const QString senha = QInputDialog::getText(
                    this, titulo_aplicacao,
                    QStringLiteral("Senha do usuário %1 no banco %2:").arg(usuario, banco),
                    QLineEdit::Password, QString(), &ok);
                return ok ? std::optional<QString>(senha) : std::nullopt;
            });
    });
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
            // The desktop's own dialog where one runs, Qt's otherwise; Qt's dialog matches the
            // pattern in any case of letters, so FATURA.MDB is offered too.
            auto* dialog = new QFileDialog(this, QStringLiteral("Abrir arquivo"), QString(),
                                           QStringLiteral("Arquivos do Access (*.mdb)"));
            dialog->setFont(fonte_janela());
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

// A thin bar under the status line, in the gap above "Importar", and a line for the time
// left beside the status line, in the gap above it or under the bar, whichever is free: the
// status line has no room left after the progress text. Neither moves a control.
void MainWindow::cria_barra_progresso()
{
    QWidget* janela = status_->parentWidget();
    progresso_ = new QProgressBar(janela);
    progresso_->setObjectName(QStringLiteral("BarraProgresso"));
    progresso_->setTextVisible(false);
    progresso_->setRange(0, 1000);
    progresso_->setValue(0);
    const QRect line = status_->geometry();
    progresso_->setGeometry(line.left(), line.bottom() + 2, line.width(), 5);

    tempo_restante_ = new QLabel(janela);
    tempo_restante_->setObjectName(QStringLiteral("TempoRestante"));
    tempo_restante_->setAlignment(Qt::AlignCenter);
    const int altura = QFontMetrics(font()).height() + 2;
    const auto livre = [this, janela](const QRect& lugar) {
        for (const auto& [nome, widget] : controles_)
            if (widget->parentWidget() == janela && !widget->isWindow() &&
                widget->geometry().intersects(lugar))
                return false;
        return lugar.top() >= 0 && lugar.bottom() < height();
    };
    const QRect acima(line.left(), line.top() - altura - 1, line.width(), altura);
    const QRect abaixo(line.left(), progresso_->geometry().bottom() + 1, line.width(), altura);
    tempo_restante_->setGeometry(livre(acima) ? acima : abaixo);
}

// A screen reader reads each field by the label beside it, not by the frame around it.
void MainWindow::nomeia_para_leitores_de_tela()
{
    for (const controle_janela& c : janela_.controles) {
        if (c.tipo == tipo_controle::moldura)
            controle(c.nome)->setAccessibleName(c.legenda.trimmed());
        if (!e_entrada(c.tipo))
            continue;
        if (const controle_janela* rotulo = rotulo_de(c, janela_.controles)) {
            auto* label = qobject_cast<QLabel*>(controle(rotulo->nome));
            label->setBuddy(controle(c.nome));
            controle(c.nome)->setAccessibleName(rotulo->legenda.trimmed());
        } else if (auto* frame = qobject_cast<QGroupBox*>(controle(c.nome)->parentWidget())) {
            controle(c.nome)->setAccessibleName(frame->title().trimmed());
        }
    }
    // The fields and buttons whose label says nothing on its own.
    campo(QStringLiteral("Text5"))->setAccessibleName(QStringLiteral("Nome da configuração"));
    botao(QStringLiteral("Command3"))->setAccessibleName(QStringLiteral("Escolher arquivo"));
    status_->setAccessibleName(QStringLiteral("Situação da importação"));
    progresso_->setAccessibleName(QStringLiteral("Andamento da importação"));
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

void MainWindow::coloca_na_tela()
{
    const QRect da_tabela(pixels(janela_.esquerda), pixels(janela_.topo), pixels(janela_.largura),
                          pixels(janela_.altura));
    QScreen* tela = QGuiApplication::screenAt(da_tabela.topLeft());
    if (!tela)
        tela = QGuiApplication::primaryScreen();
    setGeometry(tela ? posicao_na_tela(da_tabela, tela->availableGeometry()) : da_tabela);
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
    mostra_progresso(0, 0); // a completed run leaves the bar full until the next press
    inicio_registros_ = {};
    estimativa_devida_ = true;
    desde_repintura_.invalidate();
    try {
        importacao_(parametros(), operacoes_);
    } catch (const std::exception& error) {
        // The run reports its own failures; this is the last guard, so nothing is lost silently.
        mostra_mensagem(description_of(error), tipo_mensagem::erro_critico, QStringLiteral("Erro"));
    }
    importando_ = false;
    repinta_andamento(true);
    tempo_restante_->clear();
    status_cabe_na_linha();
    if (fechamento_pedido_)
        close();
}

void MainWindow::escolhe_arquivo()
{
    // The chooser opens where the path already typed leads, when that folder exists.
    const QString digitado = QDir::fromNativeSeparators(campo(QStringLiteral("Text4"))->text());
    if (!digitado.isEmpty()) {
        const QFileInfo caminho(digitado);
        const QString pasta = caminho.isDir() ? caminho.absoluteFilePath() : caminho.absolutePath();
        if (QFileInfo(pasta).isDir()) {
            dialogo_arquivo_->setDirectory(pasta);
            dialogo_arquivo_->selectFile(caminho.isFile() ? caminho.fileName() : QString());
        }
    }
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
    repinta_andamento(true); // the status line shows what led to the box
    QMessageBox box(this);
    box.setFont(font());
    box.setWindowTitle(titulo.isEmpty() ? titulo_aplicacao : titulo);
    box.setText(texto);
    box.setTextFormat(Qt::PlainText);
    if (tipo == tipo_mensagem::sim_nao) {
        // Every question asks before something is done twice or undone: a stray Enter or
        // Escape answers No.
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::No);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    box.setIcon(tipo == tipo_mensagem::erro_critico ? QMessageBox::Critical : QMessageBox::NoIcon);
    return box.exec() != QMessageBox::No;
}

void MainWindow::define_status(const QString& texto)
{
    status_->setText(texto);
    status_->setToolTip(QString());
}

// The status line keeps the width of the window's table. The text a run ends with (the
// summary of a completed run, with its counts) can be wider: it is shown up to an ellipsis,
// and whole in the line's tip and for screen readers. Done once a run has ended, not for
// every record's progress text.
void MainWindow::status_cabe_na_linha()
{
    const QString texto = status_->text();
    status_->setAccessibleDescription(texto);
    const QString cabe =
        status_->fontMetrics().elidedText(texto, Qt::ElideRight, status_->contentsRect().width());
    if (cabe == texto)
        return;
    status_->setText(cabe);
    status_->setToolTip(texto);
}

// The bar, and once the records have been loading for a few seconds the time left after the
// run's status text, reckoned from the pace since the first record.
void MainWindow::mostra_progresso(double lidos, double total)
{
    const double parte = total > 0 ? std::clamp(lidos / total, 0.0, 1.0) : 0.0;
    progresso_->setValue(static_cast<int>(std::lround(parte * progresso_->maximum())));
    if (total <= 0 || lidos <= 0 || lidos >= total) {
        inicio_registros_ = {};
        tempo_restante_->clear();
        return;
    }
    // The clock is read at the first record and then once a repaint, not at every record.
    if (inicio_registros_.isValid() && !estimativa_devida_)
        return;
    estimativa_devida_ = false;
    const QDateTime agora = relogio_();
    if (!inicio_registros_.isValid()) {
        inicio_registros_ = agora;
        lidos_inicio_ = lidos;
        return;
    }
    const qint64 passados_ms = inicio_registros_.msecsTo(agora);
    if (lidos <= lidos_inicio_ || passados_ms < estimativa_apos_ms)
        return;
    const double por_ms = (lidos - lidos_inicio_) / double(passados_ms);
    const auto restantes_s = static_cast<qint64>(std::llround((total - lidos) / por_ms / 1000));
    tempo_restante_->setText(texto_tempo_restante(restantes_s));
}

// Input is passed over at every record, so a click or a close is seen at once; the status line
// and the bar are repainted only when their interval has gone by.
void MainWindow::processa_eventos()
{
    if (!desde_repintura_.isValid() || desde_repintura_.elapsed() >= intervalo_repintura_ms) {
        repinta_andamento(true);
        desde_repintura_.start();
        estimativa_devida_ = true;
    }
    QCoreApplication::processEvents();
    if (importando_)
        repinta_andamento(false); // what the next records show waits for the next repaint
}

void MainWindow::repinta_andamento(bool repinta)
{
    for (QWidget* andamento : {static_cast<QWidget*>(status_), static_cast<QWidget*>(progresso_),
                               static_cast<QWidget*>(tempo_restante_)})
        andamento->setUpdatesEnabled(repinta);
}

// "Importar" gives up the focus while it is disabled: Qt would pass it on to the profile-name
// field with its text selected, where a key typed replaces the name. The window itself holds
// it meanwhile, where typing changes nothing, and hands it back at the end.
void MainWindow::habilita_importar(bool habilitado)
{
    QPushButton* importar = botao(QStringLiteral("Command2"));
    if (!habilitado && importar->hasFocus())
        setFocus(Qt::OtherFocusReason);
    importar->setEnabled(habilitado);
    if (habilitado && hasFocus())
        importar->setFocus(Qt::OtherFocusReason);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // During a run the window asks first. On Yes the run sees the request at its next record
    // and undoes its work, and the window closes as soon as the run returns; on No the run
    // goes on.
    if (importando_) {
        event->ignore();
        if (perguntando_fechamento_ || fechamento_pedido_)
            return;
        perguntando_fechamento_ = true;
        fechamento_pedido_ = mostra_mensagem(QStringLiteral("Desfazer a importação em andamento?"),
                                             tipo_mensagem::sim_nao, QString());
        perguntando_fechamento_ = false;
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
