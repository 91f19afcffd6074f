// The run's progress as the window shows it, and the pacing of its repaints: the status line,
// the bar and the estimate of the time left. The members of MainWindow that drive them.
#include "window/andamento_importacao.h"

#include "window/main_window.h"

#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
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

} // namespace quorvel
