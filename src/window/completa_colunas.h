#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <future>
#include <optional>
#include <vector>

class QCompleter;
class QLineEdit;
class QStringListModel;

namespace quorvel {

// Completions for the table field from the tables of the .mdb file that the path field
// names, and for the column fields from the columns of that table. The file is read through
// the source reader on a thread of its own, so a huge or damaged file never holds up the
// window; a reading that has not ended within the time limit is given up (its result is
// dropped). The fields still take any name: the completions only offer.
class CompletaColunas : public QObject
{
    Q_OBJECT

public:
    CompletaColunas(QLineEdit* caminho, QLineEdit* tabela, const std::vector<QLineEdit*>& colunas,
                    QObject* parent);

    void define_limite(std::chrono::milliseconds limite) { limite_ = limite; }

    // What the completers offer now.
    QStringList tabelas() const;
    QStringList colunas() const;

private:
    struct Leitura
    {
        std::future<QStringList> nomes;
        std::chrono::steady_clock::time_point inicio;
        std::function<void(const QStringList&)> recebe;
    };

    void caminho_mudou();
    void tabela_mudou();
    void le(const QString& caminho, const QString& tabela,
            std::function<void(const QStringList&)> recebe);
    void confere_leitura();

    QLineEdit* caminho_;
    QLineEdit* tabela_;
    QStringListModel* tabelas_;
    QStringListModel* colunas_;
    QString arquivo_lido_;  // the file whose tables are offered
    QTimer espera_caminho_; // typing pauses before a path is read
    QTimer espera_tabela_;
    QTimer confere_;
    std::optional<Leitura> leitura_;
    std::chrono::milliseconds limite_{5000};
};

} // namespace quorvel
