#include "editions/edicao.h"
#include "editions/linha_comando.h"
#include "profiles/arquivos_privados.h"
#include "window/main_window.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // The password is in memory from the first profile read on: no dump of it, ever.
    quorvel::desliga_despejo_de_memoria();
    if (quorvel::pede_linha_comando(argc, argv))
        return quorvel::linha_comando(argc, argv, quorvel::edicao_completa());
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("quorvel"));
    // The window keeps fixed places; in this style every caption is known to fit its control.
    QApplication::setStyle(QStringLiteral("Fusion"));
    quorvel::instala_traducao_qt(application);
    const auto window = quorvel::create_main_window(quorvel::edicao_completa());
    window->show();
    return application.exec();
}
