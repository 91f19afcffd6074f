#pragma once

#include <QString>
#include <QtGlobal>

namespace quorvel {

// The status line and the bar of a long run repaint at most about 30 times a second.
inline constexpr int intervalo_repintura_ms = 33;
// The estimate of the time left shows once the records have been loading this long.
inline constexpr qint64 estimativa_apos_ms = 5000;

// The estimate of the time left as the window shows it: "Faltam cerca de 3 min".
QString texto_tempo_restante(qint64 segundos);

} // namespace quorvel
