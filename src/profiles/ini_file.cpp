#include "profiles/ini_file.h"

#include "database/error.h"
#include "profiles/program_folder.h"
#include "profiles/windows_1252.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStringList>
#include <optional>

namespace quorvel {
namespace {

const QString default_section = QStringLiteral("default");

// The longest value le_ini gives: a buffer of 500 characters less its terminating zero.
constexpr qsizetype longest_value = 499;

bool is_blank(QChar c)
{
    return c == QLatin1Char(' ') || c == QLatin1Char('\t');
}

QString without_blanks(QStringView text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && is_blank(text[begin]))
        ++begin;
    while (end > begin && is_blank(text[end - 1]))
        --end;
    return text.sliced(begin, end - begin).toString();
}

QChar first_non_blank(const QString& line)
{
    for (const QChar c : line) {
        if (!is_blank(c))
            return c;
    }
    return {};
}

bool is_plain_file_name(const QString& name)
{
    const bool drive_prefix = name.size() >= 2 && name[1] == QLatin1Char(':') &&
                              name[0].isLetter() && name[0].unicode() < 0x80;
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) &&
           !name.contains(QChar(0)) && !drive_prefix;
}

// The file's path in the program folder, or nothing for a name that is not a plain file
// name. The name goes through Windows-1252 as everything else in these files does.
std::optional<QString> settings_file_path(const QString& arquivo)
{
    const QString name = through_windows_1252(arquivo);
    if (!is_plain_file_name(name))
        return std::nullopt;
    return QDir(program_folder()).filePath(name);
}

QString shown_folder()
{
    return QDir::toNativeSeparators(program_folder());
}

// Lines without their ends. CR LF, LF and a CR alone each end a line, as they do for the
// Windows INI functions that wrote and read these files first.
QStringList lines_of(const QString& text)
{
    QStringList lines;
    qsizetype begin = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('\r') && c != QLatin1Char('\n'))
            continue;
        lines.append(text.sliced(begin, i - begin));
        if (c == QLatin1Char('\r') && i + 1 < text.size() && text[i + 1] == QLatin1Char('\n'))
            ++i;
        begin = i + 1;
    }
    if (begin < text.size())
        lines.append(text.sliced(begin));
    return lines;
}

// The name of the section that the line opens, when it is a section header.
std::optional<QString> section_opened_by(const QString& line)
{
    if (first_non_blank(line) != QLatin1Char('['))
        return std::nullopt;
    const qsizetype open = line.indexOf(QLatin1Char('['));
    const qsizetype close = line.indexOf(QLatin1Char(']'), open + 1);
    return line.mid(open + 1, close < 0 ? -1 : close - open - 1);
}

struct KeyLine
{
    QString key;
    QString value;
};

std::optional<KeyLine> key_line(const QString& line)
{
    const QChar first = first_non_blank(line);
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    if (first == QLatin1Char('[') || first == QLatin1Char(';') || equals < 0)
        return std::nullopt;
    return KeyLine{without_blanks(QStringView(line).first(equals)),
                   without_blanks(QStringView(line).sliced(equals + 1))};
}

// The lines of the first section "default": from its header to the next header.
struct Section
{
    qsizetype header;
    qsizetype end;
};

std::optional<Section> default_section_of(const QStringList& lines)
{
    std::optional<Section> found;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const std::optional<QString> name = section_opened_by(lines[i]);
        if (!name)
            continue;
        if (found)
            return Section{found->header, i};
        if (name->compare(default_section, Qt::CaseInsensitive) == 0)
            found = Section{i, lines.size()};
    }
    return found;
}

// The first line of the section that carries the key (the first one counts).
std::optional<qsizetype> line_of_key(const QStringList& lines, Section section,
                                     const QString& chave)
{
    for (qsizetype i = section.header + 1; i < section.end; ++i) {
        const std::optional<KeyLine> line = key_line(lines[i]);
        if (line && line->key.compare(chave, Qt::CaseInsensitive) == 0)
            return i;
    }
    return std::nullopt;
}

QString without_enclosing_quotes(const QString& value)
{
    const bool quoted = value.size() >= 2 && value.front() == value.back() &&
                        (value.front() == QLatin1Char('"') || value.front() == QLatin1Char('\''));
    return quoted ? value.mid(1, value.size() - 2) : value;
}

// A new key goes after the last line of the section that is not blank, so that a blank line
// that separates it from the next section stays in place.
qsizetype place_for_new_key(const QStringList& lines, Section section)
{
    qsizetype place = section.header + 1;
    for (qsizetype i = section.header + 1; i < section.end; ++i) {
        if (!without_blanks(lines[i]).isEmpty())
            place = i + 1;
    }
    return place;
}

bool holds_line_break(const QString& text)
{
    return text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'));
}

// The lines of an existing file, or none when there is no file. A file that is there but
// cannot be read raises: rewriting it from nothing would lose what it holds.
QStringList existing_lines(const QString& path, const QString& arquivo)
{
    QFile file(path);
    if (!file.exists())
        return {};
    if (!file.open(QIODevice::ReadOnly))
        throw Error(QStringLiteral("Não foi possível ler o arquivo de configuração \"%1\" na "
                                   "pasta \"%2\": %3. O arquivo não foi alterado.")
                        .arg(arquivo, shown_folder(), file.errorString()));
    return lines_of(from_windows_1252(file.readAll()));
}

void replace_file(const QString& path, const QString& arquivo, const QStringList& lines)
{
    const QByteArray bytes =
        to_windows_1252(lines.join(QLatin1String("\r\n")) + QLatin1String("\r\n"));
    QSaveFile file(path);
    const bool written =
        file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.commit();
    if (!written)
        throw Error(QStringLiteral("Não foi possível gravar o arquivo de configuração \"%1\" "
                                   "na pasta \"%2\": %3.")
                        .arg(arquivo, shown_folder(), file.errorString()));
}

} // namespace

QString le_ini(const QString& chave, const QString& arquivo)
{
    const std::optional<QString> path = settings_file_path(arquivo);
    if (!path)
        return {};
    QFile file(*path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QStringList lines = lines_of(from_windows_1252(file.readAll()));
    const std::optional<Section> section = default_section_of(lines);
    if (!section)
        return {};
    const std::optional<qsizetype> line = line_of_key(lines, *section, through_windows_1252(chave));
    if (!line)
        return {};
    return without_enclosing_quotes(key_line(lines[*line])->value).left(longest_value);
}

void grava_ini(const QString& chave, const QString& valor, const QString& arquivo)
{
    const std::optional<QString> path = settings_file_path(arquivo);
    if (!path)
        throw Error(QStringLiteral("Nome de arquivo de configuração inválido: \"%1\". O nome "
                                   "não pode conter barra (/), barra invertida (\\) nem letra "
                                   "de unidade (C:).")
                        .arg(arquivo));
    if (holds_line_break(chave) || holds_line_break(valor))
        throw Error(QStringLiteral("O valor da chave \"%1\" não pode conter quebra de linha: o "
                                   "arquivo de configuração \"%2\" não foi gravado.")
                        .arg(chave.simplified(), arquivo));

    QStringList lines = existing_lines(*path, arquivo);
    std::optional<Section> section = default_section_of(lines);
    if (!section) {
        lines.append(QLatin1Char('[') + default_section + QLatin1Char(']'));
        section = Section{lines.size() - 1, lines.size()};
    }
    const QString key = through_windows_1252(chave);
    if (const std::optional<qsizetype> line = line_of_key(lines, *section, key))
        lines[*line] = key_line(lines[*line])->key + QLatin1Char('=') + valor;
    else
        lines.insert(place_for_new_key(lines, *section), key + QLatin1Char('=') + valor);
    replace_file(*path, arquivo, lines);
}

} // namespace quorvel
