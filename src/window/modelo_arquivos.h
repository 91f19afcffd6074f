#pragma once

#include <QIdentityProxyModel>

namespace quorvel {

// The file chooser's listing in Portuguese whatever the locale: the type column names an
// Access file and a folder in the operator's words (the desktop's type database gives them
// in English without a locale) and the dates read dd/mm/aaaa hh:mm.
class ModeloArquivos : public QIdentityProxyModel
{
    Q_OBJECT

public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& indice, int papel = Qt::DisplayRole) const override;
};

} // namespace quorvel
