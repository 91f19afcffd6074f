#include "window/mensagens.h"

#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>

namespace quorvel {
namespace {

// A box without a title of its own carries the application's title.
const QString titulo_aplicacao = QStringLiteral("quorvel");

} // namespace

bool mostra_caixa_mensagem(QWidget* janela, const QString& texto, tipo_mensagem tipo,
                           const QString& titulo)
{
    QMessageBox box(janela);
    box.setFont(janela->font());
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

std::optional<QString> pede_senha(QWidget* janela, const QString& usuario, const QString& banco)
{
    QInputDialog dialogo(janela);
    dialogo.setFont(janela->font());
    dialogo.setWindowTitle(titulo_aplicacao);
    dialogo.setLabelText(QStringLiteral("Uma importação foi interrompida antes do fim. Para ver o "
                                        "que ela deixou no banco de faturamento e desfazê-la, "
                                        "digite a senha do usuário %1 no banco %2:")
                             .arg(usuario, banco));
    dialogo.setTextEchoMode(QLineEdit::Password);
    if (dialogo.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialogo.textValue();
}

} // namespace quorvel
