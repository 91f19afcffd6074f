#pragma once

#include <QFileDevice>
#include <QString>

class QFile;

namespace quorvel {

// What the program keeps on the operator's machine stays the operator's: its logs hold
// every called number, and its memory the password.

// Turns core dumps off for the rest of the process (a dump would hold the password).
void desliga_despejo_de_memoria();

// Opens `arquivo`, creating it readable and writable by its owner only; a file of the
// program found with wider rights is narrowed to the same. False as QFile::open is.
bool abre_arquivo_privado(QFile& arquivo, QIODevice::OpenMode modo);

// The owner-only rights for an already open or existing file, or a folder (then with the
// right to enter it). False when they could not be set.
bool torna_arquivo_privado(QFileDevice& arquivo);
bool torna_pasta_privada(const QString& pasta);

} // namespace quorvel
