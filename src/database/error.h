#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace quorvel {

// What kind of failure an Error is, set where it is raised, so that callers choose their
// message and a batch its exit status by what happened rather than by the words of a text.
enum class categoria_falha {
    recusada,                // the server or the file answered and refused (the default)
    conexao_perdida,         // the connection broke while in use
    servidor_inalcancavel,   // no server answered the connection attempt
    servidor_ocupado,        // the server is at its connection limit or shutting down
    login_recusado,          // the server answered and refused the user, password or database
    espera_esgotada,         // a lock or a statement time-out ended the wait
    credencial_indisponivel, // the password could not be read from the credential store
};

// The one kind of failure in the program: a description for the operator, and beside it
// what a caller may want to tell failures apart by (the backend's native code, the statement).
class Error : public std::exception
{
public:
    explicit Error(QString description, QString native_code = {}, QString statement = {},
                   categoria_falha categoria = categoria_falha::recusada);

    const QString& description() const { return description_; }
    const QString& native_code() const { return native_code_; }
    const QString& statement() const { return statement_; }
    categoria_falha categoria() const { return categoria_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString description_;
    QString native_code_;
    QString statement_;
    categoria_falha categoria_;
    QByteArray utf8_;
};

// What a failure tells the operator: an Error's description, or else its what() text.
QString description_of(const std::exception& failure);

} // namespace quorvel
