#pragma once

#include <QString>
#include <optional>

namespace quorvel {

// The window's settings that a profile keeps, as the window shows them.
struct campos_perfil
{
    QString usuario;            // Text1
    QString senha;              // Text2
    QString banco;              // Text3
    QString tabela;             // Text6
    QString coluna_numero_b;    // Text7
    QString coluna_ramal;       // Text8
    QString coluna_data_inicio; // Text9
    QString coluna_hora_inicio; // Text10
    QString coluna_duracao;     // Text11
    QString coluna_custo;       // Text12
    QString formato_duracao;    // the text Combo1 shows; empty when none is chosen
    QString operadora;          // the selected item of List1; empty when none is
};

// The profile's file: its name followed by ".ini".
QString arquivo_perfil(const QString& nome_perfil);

// Writes the twelve keys of the profile, one grava_ini each, in their fixed order. "Pass" is
// written empty and the password goes into the credential store instead, never into the
// file. Raises Error naming what was not saved: when a key cannot be written the writing
// stops there; when only the store refuses the password, every key is written first.
// Without `senha_no_chaveiro` the store is left alone (the password goes elsewhere).
void grava_perfil(const QString& nome_perfil, const campos_perfil& campos,
                  bool senha_no_chaveiro = true);

// Reads the profile's keys, one le_ini each, in their fixed order. The password comes from
// the credential store, or from the key "Pass" when the store has no entry for the profile
// or cannot be used. A missing file or key gives empty texts; never raises.
campos_perfil le_perfil(const QString& nome_perfil);

// The same keys without asking the credential store: the password is the key "Pass" (empty
// in a profile saved as it should be), for a caller that finds the password itself.
campos_perfil le_campos_perfil(const QString& nome_perfil);

// The item of Combo1 that a saved "Formato_duracao" chooses, counted from 0: "Segundos",
// "Minutos", and "HH:MI:SS" or "hh:mi:ss" (as the compact edition saves it). Any other text
// chooses nothing; the comparison is exact.
std::optional<int> unidade_duracao(const QString& formato_duracao);

} // namespace quorvel
