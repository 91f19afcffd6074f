#pragma once

#include "editions/edicao.h"
#include "import/operacoes_janela.h"
#include "import/parametros_importacao.h"
#include "import/relogio.h"
#include "window/cria_controles.h"
#include "window/tela_e_traducao.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>
#include <map>
#include <memory>

class QComboBox;
class QFileDialog;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QPushButton;
class QScrollArea;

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
    void showEvent(QShowEvent* event) override;

private:
    void liga_eventos();
    void cabe_na_tela();
    void inicia();

    void atualiza_operadoras(bool com_operadoras = true);
    void completa_tipos_e_clientes();
    void importa();
    void escolhe_arquivo();
    void salva_perfil();
    void abre_perfil();
    QString arquivo_do_perfil(const QString& nome) const;
    bool perfil_existe(const QString& nome);

    bool mostra_mensagem(const QString& texto, tipo_mensagem tipo, const QString& titulo);
    // The run's progress and the pacing of its repaints (andamento_importacao.cpp).
    void define_status(const QString& texto);
    void mostra_resumo_inteiro();
    void status_no_seu_lugar();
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
    controles_por_nome controles_;
    // The controls lie on an area of the table's size, scrolled when the window is smaller
    // (a large scale on a small screen).
    QScrollArea* rolagem_ = nullptr;
    QWidget* area_ = nullptr;
    LinhaStatus* status_ = nullptr;
    QRect lugar_status_; // the status line's place; a long summary takes more room below it
    QProgressBar* progresso_ = nullptr;
    QFileDialog* dialogo_arquivo_ = nullptr;
    bool importando_ = false;
    bool fechamento_pedido_ = false;
    bool perguntando_fechamento_ = false;
    bool ajustada_na_tela_ = false;
    bool atualizando_ = false; // the lists are being refreshed, or a profile opened

    QLabel* tempo_restante_ = nullptr; // the estimate of the time left, beside the status line
    QDateTime inicio_registros_;       // when the run reported its first record
    double lidos_inicio_ = 0;
    bool estimativa_devida_ = true; // the estimate is reckoned again at the next record
    // The status line and the bar are repainted at most every intervalo_repintura_ms.
    QElapsedTimer desde_repintura_;
};

// Today's date as the start-up puts it into the date fields: dd/mm/yyyy of the local date.
QString texto_data(const QDateTime& agora);

// The window of the edition, ready to show. "Importar" runs the import of the edition unless
// another run is given.
std::unique_ptr<MainWindow> create_main_window(const edicao& edicao, relogio relogio = hora_local,
                                               executor_importacao importacao = {});

} // namespace quorvel
