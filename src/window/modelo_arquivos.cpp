#include "window/modelo_arquivos.h"

#include <QFileInfo>
#include <QFileSystemModel>

namespace quorvel {
namespace {

// The columns of Qt's file model: name, size, type, date modified.
constexpr int coluna_tipo = 2;
constexpr int coluna_data = 3;

QString tipo_de(const QFileInfo& arquivo)
{
    if (arquivo.isDir())
        return QStringLiteral("Pasta");
    const QString extensao = arquivo.suffix().toLower();
    if (extensao == QLatin1String("mdb") || extensao == QLatin1String("accdb"))
        return QStringLiteral("Banco de dados do Access");
    if (extensao.isEmpty())
        return QStringLiteral("Arquivo");
    return QStringLiteral("Arquivo %1").arg(arquivo.suffix().toUpper());
}

} // namespace

QVariant ModeloArquivos::data(const QModelIndex& indice, int papel) const
{
    const auto* arquivos = qobject_cast<const QFileSystemModel*>(sourceModel());
    if (!arquivos || papel != Qt::DisplayRole ||
        (indice.column() != coluna_tipo && indice.column() != coluna_data))
        return QIdentityProxyModel::data(indice, papel);
    const QFileInfo arquivo = arquivos->fileInfo(mapToSource(indice));
    if (indice.column() == coluna_tipo)
        return tipo_de(arquivo);
    return arquivo.lastModified().toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

} // namespace quorvel
