#pragma once

#include <QString>

namespace quorvel {

// One key of the section "default" of a settings file in the program folder, in the
// Windows INI form: Windows-1252 text, CR LF line ends (CR LF, LF and a CR alone are each
// read as one), keys and section names compared
// without regard to case.
//
// `arquivo` is a plain file name (the caller supplies the ".ini"); a name holding a slash,
// a backslash or a drive prefix ("C:") is refused.

// The value of the key, trimmed of blanks and tabs, without one pair of enclosing quotes,
// cut to its first 499 characters. A missing file, section or key, an unreadable file and
// a refused name all give the empty text. Never creates a file, never raises.
QString le_ini(const QString& chave, const QString& arquivo);

// Sets the key to `valor` exactly as given, creating the file and the section when they are
// missing; every other line stays as it was. The file is replaced in one step, so a failed
// write leaves the old one whole. Raises Error when the name is refused, the value holds a
// line break, an existing file cannot be read or the new one cannot be written.
void grava_ini(const QString& chave, const QString& valor, const QString& arquivo);

} // namespace quorvel
