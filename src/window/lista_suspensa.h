#pragma once

#include <QComboBox>

namespace quorvel {

// A drop-down list of fixed place and size whose chosen item is shown whole: a text wider
// than the field is drawn in a smaller size (down to three quarters) rather than cut, and the
// open list is as wide as its widest item.
class ListaSuspensa : public QComboBox
{
    Q_OBJECT

public:
    explicit ListaSuspensa(QWidget* pai);

    void showPopup() override;

protected:
    void paintEvent(QPaintEvent* evento) override;
};

} // namespace quorvel
