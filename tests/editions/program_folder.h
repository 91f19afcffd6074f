#pragma once

// What the tests that run the built programs as processes share: a folder holding copies of
// quorvel5 and quorvel with their settings and a profile, bills to import, and the end of a
// process.

#include <QDate>
#include <QProcess>
#include <QString>
#include <QStringList>

namespace quorvel::test {

// The profile of every program folder; its password is in the session's Secret Service.
extern const QString perfil;
// The bill fields of quorvel5 that a profile does not keep.
extern const QStringList campos_conta;

// Copies the built quorvel5 and quorvel into `folder`, in place of any there; false when one
// cannot be copied.
bool copy_programs(const QString& folder);

// Copies both programs into `folder` and writes their quorvel.ini (Conta_Fatura "Fatura") and
// the profile for `operadora` on `banco`. Leaves program_folder() at `folder`.
void make_program_folder(const QString& folder, const QString& operadora, const QString& banco);

class ScratchDatabase;

// A bill of `count` records, one a day from `first`, of extensions 2200 and 2201, called
// number "4133"; record `refused_at` (1-based; 0 for none) has the called number "9999", which
// refuse_number_9999 makes the billing database refuse.
void write_bill(const QString& path, const QDate& first, int count, int refused_at = 0);
// A trigger that makes the database refuse a call record of the called number "9999".
void refuse_number_9999(const ScratchDatabase& db);

struct Ended
{
    int status = -1; // -1 when it did not end normally
    QStringList out;
    QStringList err;
};

QStringList lines_of(const QByteArray& bytes);

// Waits for the process (at most a minute) and gives how it ended.
Ended ended(QProcess& process);

// The journals in a program folder.
QStringList journals(const QString& folder);

} // namespace quorvel::test
