/*
 * Makes the status line's text readable through Qt's accessibility layer and reports its changes.
 * A factory registered by the first LinhaStatus gives such widgets an accessible object that reads
 * the label afresh at each query. Setting the text alone sends nothing from here; the owner calls
 * anuncia() when a change should be told.
 */
#include "window/linha_status.h"

#include <QAccessible>
#include <QAccessibleWidget>

namespace quorvel {
namespace {

// A status bar whose text a screen reader can read: the label's current text through the
// text interface and as the accessible value. Nothing of it can be selected or edited.
class AcessivelLinhaStatus : public QAccessibleWidget, public QAccessibleTextInterface
{
public:
    explicit AcessivelLinhaStatus(QWidget* linha) : QAccessibleWidget(linha, QAccessible::StatusBar)
    {
    }

    // Offers the text interface on top of those the base class knows; other requests go on to the
    // base.
    void* interface_cast(QAccessible::InterfaceType tipo) override
    {
        if (tipo == QAccessible::TextInterface)
            return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(tipo);
    }

    QString text(QAccessible::Text tipo) const override
    {
        if (tipo == QAccessible::Value)
            return texto();
        return QAccessibleWidget::text(tipo);
    }

    // The end is exclusive: 2 and 5 give the three characters from position 2.
    QString text(int inicio, int fim) const override { return texto().mid(inicio, fim - inicio); }
    int characterCount() const override { return int(texto().size()); }
    void selection(int, int* inicio, int* fim) const override { *inicio = *fim = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int posicao, int* inicio, int* fim) const override
    {
        *inicio = *fim = posicao;
        return {};
    }

private:
    // The cast holds because acessivel_de creates this object only for the LinhaStatus class.
    QString texto() const { return static_cast<const QLabel*>(widget())->text(); }
};

QAccessibleInterface* acessivel_de(const QString& classe, QObject* objeto)
{
    if (classe == QLatin1String(LinhaStatus::staticMetaObject.className()) &&
        objeto->isWidgetType())
        return new AcessivelLinhaStatus(static_cast<QWidget*>(objeto));
    // Null leaves the object to Qt's other factories.
    return nullptr;
}

} // namespace

LinhaStatus::LinhaStatus(QWidget* pai) : QLabel(pai)
{
    // A static local is initialised once, so further status lines do not register the factory
    // again.
    static const bool instalada = [] {
        QAccessible::installFactory(acessivel_de);
        return true;
    }();
    Q_UNUSED(instalada);
    setAlignment(Qt::AlignCenter);
}

void LinhaStatus::anuncia()
{
    const QString atual = text();
    if (atual == anunciado_)
        return;
    // The whole old text is reported as replaced from position 0, even if only a part differs.
    QAccessibleTextUpdateEvent mudanca(this, 0, anunciado_, atual);
    QAccessible::updateAccessibility(&mudanca);
    // Stored before the signal, so a slot that calls anuncia() again with the same text returns at
    // once.
    anunciado_ = atual;
    emit anunciado(atual);
}

} // namespace quorvel
