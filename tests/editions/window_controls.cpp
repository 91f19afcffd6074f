// window_controls: where each control of quorvel5's window stands, from the window's own
// table: one line per control with its name, left, top, width and height in pixels within
// the window's client area at 96 dots per inch. The scripts that drive the program with real
// mouse input read it.

#include "window/janela_edicao.h"

#include <QHash>
#include <QTextStream>

using namespace quorvel;

namespace {

constexpr int twips_per_pixel = 15;

struct place
{
    int left = 0, top = 0;
};

// The control's place in the window: its own place plus those of the frames around it.
place in_window(const controle_janela& control,
                const QHash<QString, const controle_janela*>& by_name)
{
    place result{control.esquerda, control.topo};
    for (QString container = control.container; !container.isEmpty();) {
        const controle_janela* frame = by_name.value(container);
        if (!frame)
            break;
        result.left += frame->esquerda;
        result.top += frame->topo;
        container = frame->container;
    }
    return result;
}

} // namespace

int main()
{
    const std::vector<controle_janela>& controls = janela_de(edicao_completa()).controles;
    QHash<QString, const controle_janela*> by_name;
    for (const controle_janela& control : controls)
        by_name.insert(control.nome, &control);

    QTextStream out(stdout);
    for (const controle_janela& control : controls) {
        const place at = in_window(control, by_name);
        out << control.nome << ' ' << at.left / twips_per_pixel << ' ' << at.top / twips_per_pixel
            << ' ' << control.largura / twips_per_pixel << ' ' << control.altura / twips_per_pixel
            << '\n';
    }
    return controls.empty() ? 1 : 0;
}
