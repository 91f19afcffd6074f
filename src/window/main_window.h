#pragma once

#include "editions/edicao.h"
#include "import/operacoes_janela.h"
#include "import/parametros_importacao.h"
#include "import/relogio.h"
#include "window/janela_edicao.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class QApplication;
class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace quorvel {

// One import run from the window's inputs, talking back to the window through its operations.
using executor_importacao =
    std::function<void(const parametros_importacao& parametros, const operacoes_janela& janela)>;

// The program's one window, Form1, built from the edition's table of controls: every control
// carries its name as its object name and keeps its fixed place and size.
class MainWindow : public QWidget
{
    Q_OBJECT

public:
    MainWindow(const edicao& edicao, relogio relogio, executor_importacao importacao);

    // What a press of "Importar" hands to the run.
    parametros_importacao parametros() const;
    // The window's side of a run, bound to its controls.
    const operacoes_janela& operacoes() const { return operacoes_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void cria_controles();
    void cria_barra_progresso();
    void nomeia_para_leitores_de_tela();
    void liga_eventos();
    void inicia();
    void coloca_na_tela();

    void atualiza_operadoras();
    void importa();
    void escolhe_arquivo();
    void salva_perfil();
    void abre_perfil();

    bool mostra_mensagem(const QString& texto, tipo_mensagem tipo, const QString& titulo);
    void define_status(const QString& texto);
    void status_cabe_na_linha();
    void mostra_progresso(double lidos, double total);
    void processa_eventos();
    void repinta_andamento(bool repinta);
    void habilita_importar(bool habilitado);

    QWidget* controle(const QString& nome) const;
    QLineEdit* campo(const QString& nome) const;
    QComboBox* lista_suspensa(const QString& nome) const;
    QListWidget* lista(const QString& nome) const;
    QPushButton* botao(const QString& nome) const;

    const edicao& edicao_;
    const janela_edicao& janela_; // the edition's controls and their places
    relogio relogio_;
    executor_importacao importacao_;
    operacoes_janela operacoes_;
    std::map<QString, QWidget*> controles_;
    QLabel* status_ = nullptr;
    QProgressBar* progresso_ = nullptr;
    QFileDialog* dialogo_arquivo_ = nullptr;
    bool importando_ = false;
    bool fechamento_pedido_ = false;
    bool perguntando_fechamento_ = false;

    QLabel* tempo_restante_ = nullptr; // the estimate of the time left, beside the status line
    QDateTime inicio_registros_;       // when the run reported its first record
    double lidos_inicio_ = 0;
    bool estimativa_devida_ = true; // the estimate is reckoned again at the next record
    // The status line and the bar are repainted at most every intervalo_repintura.
    QElapsedTimer desde_repintura_;
};

// The status line and the bar of a long run repaint at most about 30 times a second.
inline constexpr int intervalo_repintura_ms = 33;
// The estimate of the time left shows once the records have been loading this long.
inline constexpr qint64 estimativa_apos_ms = 5000;

// The estimate of the time left as the window shows it: "Faltam cerca de 3 min".
QString texto_tempo_restante(qint64 segundos);

// Where the window goes: its place of the table, moved just enough to lie wholly within the
// screen's area (its top left corner on the screen when the window is bigger than the screen).
QRect posicao_na_tela(const QRect& janela, const QRect& tela);

// Qt's own Portuguese (Brazil) texts for its buttons and dialogs, whatever the locale says.
// Both programs call it once, before the window is made; false when the translation is not
// installed (the buttons then stay in English).
bool instala_traducao_qt(QApplication& aplicacao);

// Today's date as the start-up puts it into the date fields: dd/mm/yyyy of the local date.
QString texto_data(const QDateTime& agora);

// The font the window is drawn in; every caption of both tables fits its control in it.
QFont fonte_janela();

// The window of the edition, ready to show. "Importar" runs the import of the edition unless
// another run is given.
std::unique_ptr<MainWindow> create_main_window(const edicao& edicao, relogio relogio = hora_local,
                                               executor_importacao importacao = {});

} // namespace quorvel
