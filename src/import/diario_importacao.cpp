#include "import/diario_importacao.h"

#include "database/error.h"
#include "profiles/ini_file.h"
#include "profiles/program_folder.h"
#include "profiles/windows_1252.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>

namespace quorvel {
namespace {

const QString prefixo = QStringLiteral("importacao_em_andamento_");
const QString formato_inicio = QStringLiteral("dd/MM/yyyy HH:mm:ss");

// A tag is 14 digits; nothing else names a journal, so no other file is taken for one.
const QRegularExpression nome_diario(QStringLiteral("^importacao_em_andamento_([0-9]{14})\\.ini$"));

QString caminho(const QString& marca)
{
    return QDir(program_folder()).filePath(arquivo_diario(marca));
}

// A value on one line: the journal's values come from the window and must not add a key.
QString uma_linha(QString valor)
{
    return valor.replace(QLatin1Char('\r'), QLatin1Char(' '))
        .replace(QLatin1Char('\n'), QLatin1Char(' '));
}

} // namespace

QString arquivo_diario(const QString& marca)
{
    return prefixo + marca + QStringLiteral(".ini");
}

void grava_diario(const diario_importacao& diario)
{
    const QString texto =
        QStringLiteral("[default]\r\nmarca=%1\r\nbanco=%2\r\nusuario=%3\r\n"
                       "edicao=%4\r\ninicio=%5\r\narquivo=%6\r\n")
            .arg(diario.marca, uma_linha(diario.banco), uma_linha(diario.usuario), diario.edicao,
                 diario.inicio.toString(formato_inicio), uma_linha(diario.arquivo));
    QSaveFile arquivo(caminho(diario.marca));
    const QByteArray bytes = to_windows_1252(texto);
    if (!arquivo.open(QIODevice::WriteOnly) || arquivo.write(bytes) != bytes.size() ||
        !arquivo.commit())
        throw Error(QStringLiteral("Não foi possível gravar o diário da importação \"%1\": %2")
                        .arg(QDir::toNativeSeparators(arquivo.fileName()), arquivo.errorString()));
}

void marca_conclusao_diario(const QString& marca)
{
    QFile arquivo(caminho(marca));
    const QByteArray linha = QByteArrayLiteral("concluindo=1\r\n");
    if (!arquivo.open(QIODevice::WriteOnly | QIODevice::Append) ||
        arquivo.write(linha) != linha.size() || !arquivo.flush())
        throw Error(QStringLiteral("Não foi possível gravar o diário da importação \"%1\": %2")
                        .arg(QDir::toNativeSeparators(arquivo.fileName()), arquivo.errorString()));
}

void apaga_diario(const QString& marca)
{
    QFile arquivo(caminho(marca));
    if (arquivo.exists() && !arquivo.remove())
        throw Error(QStringLiteral("Não foi possível apagar o diário da importação \"%1\": %2")
                        .arg(QDir::toNativeSeparators(arquivo.fileName()), arquivo.errorString()));
}

std::vector<diario_importacao> diarios_encontrados()
{
    std::vector<diario_importacao> diarios;
    const QStringList nomes =
        QDir(program_folder()).entryList({prefixo + QLatin1Char('*')}, QDir::Files);
    for (const QString& nome : nomes) {
        const auto encontrado = nome_diario.match(nome);
        if (!encontrado.hasMatch())
            continue;
        diario_importacao diario;
        diario.marca = encontrado.captured(1);
        diario.banco = le_ini(QStringLiteral("banco"), nome);
        diario.usuario = le_ini(QStringLiteral("usuario"), nome);
        diario.edicao = le_ini(QStringLiteral("edicao"), nome);
        diario.inicio =
            QDateTime::fromString(le_ini(QStringLiteral("inicio"), nome), formato_inicio);
        diario.concluindo = le_ini(QStringLiteral("concluindo"), nome) == QLatin1String("1");
        diario.arquivo = le_ini(QStringLiteral("arquivo"), nome);
        diarios.push_back(diario);
    }
    std::sort(
        diarios.begin(), diarios.end(),
        [](const diario_importacao& a, const diario_importacao& b) { return a.inicio < b.inicio; });
    return diarios;
}

} // namespace quorvel
