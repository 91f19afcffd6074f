// The run's progress as the window shows it, and the pacing of its repaints: the status line,
// the bar and the estimate of the time left. The members of MainWindow that drive them.
#include "window/andamento_importacao.h"

#include "window/main_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace quorvel {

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

// Outside a run the text is shown whole and spoken at once; during one, it keeps to the
// line's place and is spoken with its repaint.
void MainWindow::define_status(const QString& texto)
{
    status_->setText(texto);
    if (importando_)
        return;
    mostra_resumo_inteiro();
    status_->anuncia();
}

namespace {

// The rows free above and below a place of the area, over its width: up to the nearest
// control (a pixel apart from it) or the area's edge. The widgets in `fora` do not count.
std::pair<int, int> espaco_livre(const QWidget* area, const QRect& lugar,
                                 std::initializer_list<const QWidget*> fora)
{
    int acima = lugar.top();
    int abaixo = area->height() - 1 - lugar.bottom();
    for (const QWidget* controle : area->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const QRect g = controle->geometry();
        if (std::find(fora.begin(), fora.end(), controle) != fora.end() || controle->isWindow() ||
            g.right() < lugar.left() || g.left() > lugar.right())
            continue;
        if (g.bottom() < lugar.top())
            acima = std::min(acima, lugar.top() - g.bottom() - 2);
        else if (g.top() > lugar.bottom())
            abaixo = std::min(abaixo, g.top() - lugar.bottom() - 2);
    }
    return {std::max(acima, 0), std::max(abaixo, 0)};
}

} // namespace

// The text a run ends with (the summary of a completed run, with its counts), or one shown
// outside a run (where a profile was saved), is often wider than the status line: it is then
// wrapped and shown whole, the line growing into the free
// room above its place and, when that is not enough, below it, the bar moving down under it.
// No control of the table moves. The next press puts the line back in its place.
void MainWindow::mostra_resumo_inteiro()
{
    status_no_seu_lugar();
    if (status_->fontMetrics().horizontalAdvance(status_->text()) <=
        status_->contentsRect().width())
        return;
    status_->setWordWrap(true);
    const int falta = status_->heightForWidth(lugar_status_.width()) - lugar_status_.height();
    if (falta <= 0)
        return;
    const auto [acima, abaixo] =
        espaco_livre(area_, lugar_status_, {status_, progresso_, tempo_restante_});
    const int sobe = std::min(falta, acima);
    const int espaco_barra = progresso_->y() - lugar_status_.bottom() + progresso_->height();
    const int desce = std::clamp(falta - sobe, 0, std::max(abaixo - espaco_barra, 0));
    const QRect bloco = lugar_status_.adjusted(0, -sobe, 0, desce);
    status_->setGeometry(bloco);
    status_->raise(); // over the empty line of the time left
    progresso_->move(bloco.left(), bloco.bottom() + progresso_->y() - lugar_status_.bottom());
}

void MainWindow::status_no_seu_lugar()
{
    const int abaixo_da_linha = progresso_->y() - status_->geometry().bottom();
    status_->setWordWrap(false);
    status_->setGeometry(lugar_status_);
    progresso_->move(lugar_status_.left(), lugar_status_.bottom() + abaixo_da_linha);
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
    if (repinta)
        status_->anuncia();
    for (QWidget* andamento : {static_cast<QWidget*>(status_), static_cast<QWidget*>(progresso_),
                               static_cast<QWidget*>(tempo_restante_)})
        andamento->setUpdatesEnabled(repinta);
}

} // namespace quorvel
