#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

namespace quorvel {

// The one kind of failure in the program: a description for the operator, and beside it
// what a caller may want to tell failures apart by (the backend's native code, the statement).
class Error : public std::exception
{
public:
    explicit Error(QString description, QString native_code = {}, QString statement = {});

    const QString& description() const { return description_; }
    const QString& native_code() const { return native_code_; }
    const QString& statement() const { return statement_; }
    const char* what() const noexcept override { return utf8_.constData(); }

private:
    QString description_;
    QString native_code_;
    QString statement_;
    QByteArray utf8_;
};

// What a failure tells the operator: an Error's description, or else its what() text.
QString description_of(const std::exception& failure);

} // namespace quorvel
