/*
 * Looks up and stores database passwords in a text file with one escaped line per database and
 * user. A lookup checks the file's type and mode before reading it, then splits each line with
 * campos and returns the first match, wildcards included. A store reads the present lines, changes
 * or appends one and writes the whole file anew. The two agree only while escapado writes what
 * campos can undo.
 */
#include "profiles/arquivo_senhas.h"

#include "database/error.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>
#include <sys/stat.h>

namespace quorvel {
namespace {

// The fields of a line, split at the colons that are not escaped; the last field takes the
// rest of the line, so a password may hold unescaped colons.
QStringList campos(const QString& linha)
{
    // Starts with one empty field, so last() is valid from the first character on.
    QStringList partes{QString()};
    for (qsizetype i = 0; i < linha.size(); ++i) {
        const QChar c = linha.at(i);
        // The character after a backslash is taken as it is: a\:b:ana:x:y gives "a:b", "ana" and
        // "x:y". A backslash that ends the line has nothing to escape and is kept.
        if (c == QLatin1Char('\\') && i + 1 < linha.size()) {
            partes.last() += linha.at(++i);
        } else if (c == QLatin1Char(':') && partes.size() < 3) {
            partes << QString();
        } else {
            partes.last() += c;
        }
    }
    return partes;
}

QString escapado(QString campo)
{
    // Backslashes must be doubled first. In the other order the backslash put before a colon would
    // be doubled too, and campos would split the field there.
    campo.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    return campo.replace(QLatin1Char(':'), QStringLiteral("\\:"));
}

bool combina(const QString& padrao, const QString& valor)
{
    return padrao == QLatin1String("*") || padrao == valor;
}

bool eh_comentario_ou_vazia(const QString& linha)
{
    const QString sem_brancos = linha.trimmed();
    return sem_brancos.isEmpty() || sem_brancos.startsWith(QLatin1Char('#'));
}

QString modo_octal(mode_t modo)
{
    // Keeps the permission bits without the file type, as four octal digits: 0100644 gives "0644".
    return QStringLiteral("%1").arg(modo & 07777, 4, 8, QLatin1Char('0'));
}

QStringList linhas_do_arquivo(const QString& caminho)
{
    QFile arquivo(caminho);
    if (!arquivo.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("O arquivo de senhas %1 não pôde ser lido: %2.")
                        .arg(caminho, arquivo.errorString()),
                    {}, {}, categoria_falha::credencial_indisponivel);
    QString texto = QString::fromUtf8(arquivo.readAll());
    // Lines ended by CR LF would otherwise carry the CR into the password.
    texto.remove(QLatin1Char('\r'));
    return texto.split(QLatin1Char('\n'));
}

} // namespace

QString caminho_arquivo_senhas()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/quorvel/senhas");
}

std::optional<QString> senha_do_arquivo(const QString& banco, const QString& usuario)
{
    const QString caminho = caminho_arquivo_senhas();
    struct stat estado = {};
    if (::stat(QFile::encodeName(caminho).constData(), &estado) != 0)
        return std::nullopt;
    if (!S_ISREG(estado.st_mode))
        throw Error(QStringLiteral("O arquivo de senhas %1 não é um arquivo comum.").arg(caminho));
    // One right for group or others is enough to refuse: 0640 fails, while 0600 and 0400 pass.
    // This comes before the file is opened.
    if (estado.st_mode & (S_IRWXG | S_IRWXO))
        throw Error(QStringLiteral("O arquivo de senhas %1 pode ser lido pelo grupo ou por outros "
                                   "(modo %2) e por isso não foi lido: chmod 600 %1 o protege.")
                        .arg(caminho, modo_octal(estado.st_mode)));
    for (const QString& linha : linhas_do_arquivo(caminho)) {
        if (eh_comentario_ou_vazia(linha))
            continue;
        const QStringList c = campos(linha);
        // Lines count in file order, so a "*" line placed above a more specific one wins.
        if (c.size() == 3 && combina(c[0], banco) && combina(c[1], usuario))
            return c[2];
    }
    return std::nullopt;
}

void grava_senha_no_arquivo(const QString& banco, const QString& usuario, const QString& senha)
{
    const QString caminho = caminho_arquivo_senhas();
    const QString pasta = QFileInfo(caminho).path();
    const auto falhou = [&caminho](const QString& motivo) {
        return Error(QStringLiteral("A senha não foi guardada no arquivo de senhas %1: %2.")
                         .arg(caminho, motivo));
    };
    if (!QDir(pasta).exists() && !QDir().mkpath(pasta))
        throw falhou(QStringLiteral("a pasta %1 não pôde ser criada").arg(pasta));
    ::chmod(QFile::encodeName(pasta).constData(), 0700);
    QStringList linhas;
    if (QFileInfo::exists(caminho))
        linhas = linhas_do_arquivo(caminho);
    // The split leaves an empty text after the final line end. Dropping it keeps a new line next
    // to the last one and stops blank lines from piling up at each store.
    while (!linhas.isEmpty() && linhas.last().isEmpty())
        linhas.removeLast();
    const QString nova =
        escapado(banco) + QLatin1Char(':') + escapado(usuario) + QLatin1Char(':') + escapado(senha);
    bool trocada = false;
    for (QString& linha : linhas) {
        if (eh_comentario_ou_vazia(linha))
            continue;
        const QStringList c = campos(linha);
        // Compared exactly, not through combina, so a "*" line is not overwritten with the
        // password of a single pair.
        if (c.size() == 3 && c[0] == banco && c[1] == usuario) {
            linha = nova;
            trocada = true;
            break;
        }
    }
    if (!trocada)
        linhas << nova;
    // QSaveFile writes to a temporary file that takes the old one's place only in commit(), so a
    // failure before that leaves the stored passwords as they were.
    QSaveFile arquivo(caminho);
    // Owner only from the first byte on: the file holds passwords.
    if (!arquivo.open(QIODevice::WriteOnly))
        throw falhou(arquivo.errorString());
    arquivo.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    arquivo.write((linhas.join(QLatin1Char('\n')) + QLatin1Char('\n')).toUtf8());
    // A failed write also makes commit() return false, so this one test covers both.
    if (!arquivo.commit())
        throw falhou(arquivo.errorString());
}

} // namespace quorvel
