#pragma once

#include "editions/edicao.h"
#include "window/main_window.h"

#include <QMessageBox>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

namespace quorvel::test {

// A message box as the operator saw it.
struct ShownBox
{
    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton default_button = QMessageBox::NoButton;
    QStringList button_texts; // as shown, sorted
    QFont font;
};

// Answers every modal dialog that opens while it lives: message boxes with `answer`, or with
// the key `key` when one is given (each box recorded in `shown`), file dialogs through
// `file_dialog` (cancelled when there is none).
class ModalAnswerer : public QObject
{
public:
    explicit ModalAnswerer(QMessageBox::StandardButton answer = QMessageBox::Ok);

    QList<ShownBox> shown;
    QMessageBox::StandardButton answer;
    Qt::Key key = Qt::Key_unknown;
    std::function<void(QWidget* dialog)> file_dialog;

private:
    void answer_open_dialog();
    QTimer timer_;
};

// A window of the edition on a clock that stands still, shown and exposed.
std::unique_ptr<MainWindow> shown_window(const edicao& edicao, executor_importacao importacao = {},
                                         QDateTime now = QDateTime(QDate(2007, 3, 7),
                                                                   QTime(10, 30)));

QLineEdit* text_field(QWidget* window, const QString& name);
QComboBox* combo(QWidget* window, const QString& name);
QListWidget* list(QWidget* window, const QString& name);
QPushButton* button(QWidget* window, const QString& name);
QLabel* status_line(QWidget* window);

// Presses the button with the mouse, as the operator does.
void press(QWidget* window, const QString& name);

// The items of a list or a drop-down list, in their order.
QStringList items_of(QWidget* list_or_combo);
// The text of the selected item of List1, or of the chosen item of a combo; empty when none.
QString chosen_text(QWidget* list_or_combo);

} // namespace quorvel::test
