/*
 * Fits a combo box to its text in both states: the popup is widened before it opens, and the
 * closed field's label is painted in a smaller font when it would not fit. Both measure the text
 * first and leave the drawing to Qt.
 */
#include "window/lista_suspensa.h"

#include <QAbstractItemView>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <algorithm>

namespace quorvel {

ListaSuspensa::ListaSuspensa(QWidget* pai) : QComboBox(pai) {}

void ListaSuspensa::showPopup()
{
    int mais_larga = 0;
    for (int i = 0; i < count(); ++i)
        mais_larga = std::max(mais_larga, view()->fontMetrics().horizontalAdvance(itemText(i)));
    const int margens = 2 * view()->frameWidth() +
                        4 * style()->pixelMetric(QStyle::PM_FocusFrameHMargin) +
                        style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 8;
    // Set before the base class opens the popup, and never narrower than the combo box itself.
    view()->setMinimumWidth(std::max(width(), mais_larga + margens));
    view()->setTextElideMode(Qt::ElideNone);
    QComboBox::showPopup();
}

void ListaSuspensa::paintEvent(QPaintEvent*)
{
    QStylePainter pintor(this);
    pintor.setPen(palette().color(QPalette::Text));
    QStyleOptionComboBox opcao;
    initStyleOption(&opcao);
    pintor.drawComplexControl(QStyle::CC_ComboBox, opcao);
    const QRect campo =
        style()->subControlRect(QStyle::CC_ComboBox, &opcao, QStyle::SC_ComboBoxEditField, this);
    // The label is drawn a pixel inside the field on each side.
    const int cabe = campo.width() - 2;
    const int precisa = fontMetrics().horizontalAdvance(opcao.currentText);
    // pixelSize() is -1 for a font set in points; such a font is drawn unchanged.
    if (precisa > cabe && cabe > 0 && font().pixelSize() > 0) {
        QFont menor = font();
        // With 12 pixels, 90 available and 100 needed, 12 * 90 / 100 gives 10; with 200 needed it
        // gives 5, and the floor of 9 holds.
        menor.setPixelSize(
            std::max(font().pixelSize() * 3 / 4, font().pixelSize() * cabe / precisa));
        pintor.setFont(menor);
    }
    pintor.drawControl(QStyle::CE_ComboBoxLabel, opcao);
}

} // namespace quorvel
