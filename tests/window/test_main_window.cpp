#include "database/error.h"
#include "profiles/program_folder.h"
#include "window_helpers.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTemporaryDir>
#include <QTest>
#include <optional>

using namespace quorvel;
using namespace quorvel::test;

namespace {

// A control as the window must show it: kind, container, caption or items, place and size in
// twips. Written out here on their own, so that a slip in the window's table shows.
struct ExpectedControl
{
    QString name;
    QString kind;
    QString container;
    QString caption;
    QStringList items;
    QRect twips;
};

std::vector<ExpectedControl> expected_controls(const QString& program)
{
    std::vector<ExpectedControl> rows;
    const auto row = [&rows](const char* name, const char* kind, const char* container,
                             const char* caption, const char* items, int left, int top, int width,
                             int height) {
        const QString item_text = QString::fromUtf8(items);
        rows.push_back({name, kind, container, QString::fromUtf8(caption),
                        item_text.isEmpty() ? QStringList() : item_text.split('|'),
                        QRect(left, top, width, height)});
    };
    if (program == "quorvel5") {
        row("Frame2", "QGroupBox", "Form1", "Configurações", "", 0, 0, 2655, 1575);
        row("Text5", "QLineEdit", "Frame2", "", "", 120, 480, 2175, 375);
        row("Command5", "QPushButton", "Frame2", "Abrir", "", 120, 960, 735, 375);
        row("Command4", "QPushButton", "Frame2", "Salvar", "", 1560, 960, 735, 375);
        row("Frame1", "QGroupBox", "Form1", "Oracle ", "", 0, 1680, 2655, 2535);
        row("Label1", "QLabel", "Frame1", "UserID", "", 120, 480, 975, 255);
        row("Text1", "QLineEdit", "Frame1", "", "", 1080, 360, 1335, 375);
        row("Label2", "QLabel", "Frame1", "Pass", "", 120, 960, 855, 255);
        row("Text2", "QLineEdit", "Frame1", "", "", 1080, 840, 1335, 375);
        row("Label3", "QLabel", "Frame1", "Database", "", 120, 1440, 735, 255);
        row("Text3", "QLineEdit", "Frame1", "", "", 1080, 1320, 1335, 405);
        row("Label18", "QLabel", "Frame1", "Para separar decimal de inteiro:", "", 240, 1800, 2295,
            255);
        row("Combo4", "QComboBox", "Frame1", "", "Utilizar vírgula|Utilizar ponto", 240, 2040, 2175,
            315);
        row("Frame7", "QGroupBox", "Form1", "Operadoras", "", 0, 4200, 2655, 2055);
        row("List1", "QListWidget", "Frame7", "", "", 120, 360, 2415, 1035);
        row("Command1", "QPushButton", "Frame7", "Atualizar", "", 720, 1560, 975, 375);
        row("Frame3", "QGroupBox", "Form1", "Access", "", 2760, 0, 4815, 6135);
        row("Label4", "QLabel", "Frame3", "Caminho do mdb", "", 120, 360, 1455, 255);
        row("Text4", "QLineEdit", "Frame3", "", "", 120, 600, 3855, 375);
        row("Command3", "QPushButton", "Frame3", "...", "", 4080, 600, 615, 375);
        row("Label5", "QLabel", "Frame3", "Tabela onde estão registradas as ligações", "", 120,
            1200, 3975, 255);
        row("Text6", "QLineEdit", "Frame3", "", "", 120, 1440, 3855, 375);
        row("Frame4", "QGroupBox", "Frame3", "Nome das colunas do mdb selecionado acima ", "", 120,
            2040, 4575, 3975);
        row("Label6", "QLabel", "Frame4", "NumeroB", "", 120, 480, 1575, 255);
        row("Text7", "QLineEdit", "Frame4", "", "", 1560, 480, 2775, 285);
        row("Label7", "QLabel", "Frame4", "Ramal", "", 120, 960, 1335, 255);
        row("Text8", "QLineEdit", "Frame4", "", "", 1560, 960, 2775, 285);
        row("Label8", "QLabel", "Frame4", "Data de início", "", 120, 1440, 1575, 375);
        row("Text9", "QLineEdit", "Frame4", "", "", 1560, 1440, 2775, 285);
        row("Label9", "QLabel", "Frame4", "Hora de início", "", 120, 1920, 1935, 255);
        row("Text10", "QLineEdit", "Frame4", "", "", 1560, 1920, 2775, 285);
        row("Label10", "QLabel", "Frame4", "Duração", "", 120, 2400, 1935, 255);
        row("Text11", "QLineEdit", "Frame4", "", "", 1560, 2400, 2655, 285);
        row("Label12", "QLabel", "Frame4", "Duração está em:", "", 120, 2880, 1335, 255);
        row("Combo1", "QComboBox", "Frame4", "", "Segundos|Minutos|HH:MI:SS", 1560, 2880, 1335,
            315);
        row("Label11", "QLabel", "Frame4", "Custo da chamada", "", 120, 3360, 1575, 255);
        row("Text12", "QLineEdit", "Frame4", "", "", 1560, 3360, 2775, 285);
        row("Frame5", "QGroupBox", "Form1", "Ligações com NumeroB nulo", "", 7680, 0, 3255, 975);
        row("Option2", "QRadioButton", "Frame5", "Ignorar", "", 120, 240, 855, 375);
        row("Option1", "QRadioButton", "Frame5", "Importar", "", 120, 600, 975, 255);
        row("Frame8", "QGroupBox", "Form1", "Ligações com data de início nula", "", 7680, 1080,
            3255, 1095);
        row("Label17", "QLabel", "Frame8", "Considerar:", "", 120, 480, 1095, 255);
        row("Text13", "QLineEdit", "Frame8", "", "", 1200, 480, 1575, 375);
        row("Frame6", "QGroupBox", "Form1", "Informações da conta", "", 7680, 2280, 3255, 2415);
        row("Label13", "QLabel", "Frame6", "Vencimento", "", 120, 480, 975, 255);
        row("Text14", "QLineEdit", "Frame6", "", "", 1200, 480, 1815, 285);
        row("Label14", "QLabel", "Frame6", "Tipo", "", 120, 960, 855, 255);
        row("Combo2", "QComboBox", "Frame6", "", "", 1200, 960, 1815, 315);
        row("Label15", "QLabel", "Frame6", "Cliente", "", 120, 1440, 1095, 255);
        row("Combo3", "QComboBox", "Frame6", "", "", 1200, 1440, 1815, 315);
        row("Label16", "QLabel", "Frame6", "Descrição", "", 120, 1920, 1215, 255);
        row("Text15", "QLineEdit", "Frame6", "", "", 1200, 1920, 1815, 285);
        row("StatusBar", "QLabel", "Form1", "", "", 7680, 5040, 3375, 255);
        row("Command2", "QPushButton", "Form1", "Importar", "", 8760, 5520, 1095, 375);
        row("CommonDialog1", "QFileDialog", "Form1", "", "", -1, -1, -1, -1);
    } else {
        row("Frame2", "QGroupBox", "Form1", "Abrir / salvar configurações", "", 120, 0, 2655, 1575);
        row("Text5", "QLineEdit", "Frame2", "", "", 120, 480, 2175, 375);
        row("Command5", "QPushButton", "Frame2", "Abrir", "", 120, 960, 735, 375);
        row("Command4", "QPushButton", "Frame2", "Salvar", "", 1560, 960, 735, 375);
        row("Frame1", "QGroupBox", "Form1", "Oracle ", "", 120, 1680, 2655, 2055);
        row("Label1", "QLabel", "Frame1", "UserID", "", 120, 480, 975, 255);
        row("Text1", "QLineEdit", "Frame1", "", "", 1080, 360, 1335, 375);
        row("Label2", "QLabel", "Frame1", "Pass", "", 120, 960, 855, 255);
        row("Text2", "QLineEdit", "Frame1", "", "", 1080, 840, 1335, 375);
        row("Label3", "QLabel", "Frame1", "Database", "", 120, 1440, 735, 255);
        row("Text3", "QLineEdit", "Frame1", "", "", 1080, 1320, 1335, 405);
        row("Frame7", "QGroupBox", "Form1", "Operadoras", "", 120, 3840, 2655, 2055);
        row("List1", "QListWidget", "Frame7", "", "", 120, 360, 2415, 1035);
        row("Command1", "QPushButton", "Frame7", "Atualizar", "", 720, 1560, 975, 375);
        row("Frame3", "QGroupBox", "Form1", "Access", "", 2880, 0, 4815, 5895);
        row("Label4", "QLabel", "Frame3", "Caminho do mdb", "", 120, 360, 1455, 255);
        row("Text4", "QLineEdit", "Frame3", "", "", 120, 600, 3855, 375);
        row("Command3", "QPushButton", "Frame3", "...", "", 4080, 600, 615, 375);
        row("Label5", "QLabel", "Frame3", "Tabela onde estão registradas as ligações", "", 120,
            1080, 3975, 255);
        row("Text6", "QLineEdit", "Frame3", "", "", 120, 1320, 3855, 375);
        row("Frame4", "QGroupBox", "Frame3", "Nome das colunas do mdb selecionado acima ", "", 120,
            1920, 4575, 3855);
        row("Label6", "QLabel", "Frame4", "NumeroB", "", 120, 480, 1575, 255);
        row("Text7", "QLineEdit", "Frame4", "", "", 1560, 480, 2775, 285);
        row("Label7", "QLabel", "Frame4", "Ramal", "", 120, 960, 1335, 255);
        row("Text8", "QLineEdit", "Frame4", "", "", 1560, 960, 2775, 285);
        row("Label8", "QLabel", "Frame4", "Data de início", "", 120, 1440, 1575, 375);
        row("Text9", "QLineEdit", "Frame4", "", "", 1560, 1440, 2775, 285);
        row("Label9", "QLabel", "Frame4", "Hora de início", "", 120, 1920, 1935, 255);
        row("Text10", "QLineEdit", "Frame4", "", "", 1560, 1920, 2775, 285);
        row("Label10", "QLabel", "Frame4", "Duração", "", 120, 2400, 1935, 255);
        row("Text11", "QLineEdit", "Frame4", "", "", 1560, 2400, 2775, 285);
        row("Label12", "QLabel", "Frame4", "Duração está em:", "", 120, 2880, 1335, 255);
        row("Combo1", "QComboBox", "Frame4", "", "Segundos|Minutos|hh:mi:ss", 1560, 2880, 1335,
            315);
        row("Label11", "QLabel", "Frame4", "Custo da chamada", "", 120, 3360, 1575, 255);
        row("Text12", "QLineEdit", "Frame4", "", "", 1560, 3360, 2775, 285);
        row("Frame8", "QGroupBox", "Form1", "Esta conta é referente a", "", 7920, 0, 3255, 855);
        row("Text14", "QLineEdit", "Frame8", "", "", 120, 360, 1215, 285);
        row("Label15", "QLabel", "Frame8", "(dd/mm/yyyy)", "", 1440, 360, 1095, 255);
        row("Frame6", "QGroupBox", "Form1", "Ligações com data de início nula", "", 7920, 960, 3255,
            1215);
        row("Label13", "QLabel", "Frame6", "Inserir a seguinte data:", "", 120, 360, 2295, 255);
        row("Text13", "QLineEdit", "Frame6", "", "", 120, 600, 1215, 285);
        row("Label14", "QLabel", "Frame6", "(dd/mm/yyyy)", "", 1440, 600, 1095, 255);
        row("Frame5", "QGroupBox", "Form1", "Ligações com NumeroB nulo", "", 7920, 2280, 3255, 975);
        row("Option2", "QRadioButton", "Frame5", "Ignorar", "", 120, 240, 855, 375);
        row("Option1", "QRadioButton", "Frame5", "Importar", "", 120, 600, 975, 255);
        row("StatusBar", "QLabel", "Form1", "", "", 7800, 3360, 3375, 255);
        row("Command2", "QPushButton", "Form1", "Importar", "", 9000, 3960, 1095, 375);
        row("CommonDialog1", "QFileDialog", "Form1", "", "", -1, -1, -1, -1);
    }
    return rows;
}

const edicao& edition_named(const QString& program)
{
    return program == "quorvel5" ? edicao_completa() : edicao_compacta();
}

QString caption_of(QWidget* widget)
{
    if (auto* frame = qobject_cast<QGroupBox*>(widget))
        return frame->title();
    if (auto* label = qobject_cast<QLabel*>(widget))
        return label->text();
    if (auto* b = qobject_cast<QAbstractButton*>(widget))
        return b->text();
    if (auto* field = qobject_cast<QLineEdit*>(widget))
        return field->text();
    return {};
}

// The names that the window's controls carry; Qt's own inner widgets have other names.
QStringList control_names(QWidget* window)
{
    static const QRegularExpression control_name(
        "^((Text|Combo|List|Option|Command|Frame|Label)\\d+|StatusBar|CommonDialog1)$");
    QStringList names;
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (control_name.match(child->objectName()).hasMatch())
            names.append(child->objectName());
    }
    names.sort();
    return names;
}

// The room a caption needs in its control, in the window's font and style.
QSize room_needed(QWidget* widget, const QString& text)
{
    const QFontMetrics metrics = widget->fontMetrics();
    if (auto* frame = qobject_cast<QGroupBox*>(widget)) {
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.lineWidth = 1;
        option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
        option.textAlignment = frame->alignment();
        const QRect label = frame->style()->subControlRect(QStyle::CC_GroupBox, &option,
                                                           QStyle::SC_GroupBoxLabel, frame);
        return {label.right() + 1 + label.left(), label.bottom() + 1};
    }
    if (qobject_cast<QPushButton*>(widget)) {
        const int margin = widget->style()->pixelMetric(QStyle::PM_ButtonMargin);
        return {metrics.horizontalAdvance(text) + 2 * margin, metrics.height() + 2};
    }
    if (qobject_cast<QLineEdit*>(widget) || qobject_cast<QComboBox*>(widget)) {
        // Frame and inner margins of a line edit; a combo adds its arrow.
        int extra = 8;
        if (qobject_cast<QComboBox*>(widget))
            extra += widget->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
        return {metrics.horizontalAdvance(text) + extra, metrics.height() + 4};
    }
    if (auto* option = qobject_cast<QRadioButton*>(widget)) {
        // The room the style leaves for the text beside the indicator.
        QStyleOptionButton style_option;
        style_option.initFrom(option);
        style_option.text = text;
        const QRect contents =
            option->style()->subElementRect(QStyle::SE_RadioButtonContents, &style_option, option);
        return {contents.left() + metrics.horizontalAdvance(text), metrics.height()};
    }
    return widget->sizeHint(); // labels: the text and its margins
}

} // namespace

class TestMainWindow : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void every_control_at_its_place_data();
    void every_control_at_its_place();
    void holds_the_controls_of_its_table_and_no_others_data();
    void holds_the_controls_of_its_table_and_no_others();
    void the_window_itself_data();
    void the_window_itself();
    void every_caption_fits_its_control_data();
    void every_caption_fits_its_control();

    void starts_with_todays_date_data();
    void starts_with_todays_date();
    void starts_empty_data();
    void starts_empty();
    void options_form_one_group();

    void the_file_chooser_data();
    void the_file_chooser();
    void cancelling_the_file_chooser_keeps_the_path();
    void picking_a_file_puts_its_path();

    void hands_its_inputs_to_the_run_data();
    void hands_its_inputs_to_the_run();
    void binds_the_run_operations_to_its_controls();
    void message_boxes_of_the_run_data();
    void message_boxes_of_the_run();
    void runs_never_overlap();
    void closing_during_a_run_waits_for_the_run_to_undo();
    void closing_at_any_other_time_closes_at_once();

    void saving_without_a_profile_name_writes_nothing();
    void saving_under_a_name_that_is_no_file_name_says_so();

private:
    std::optional<QTemporaryDir> folder_;
};

void TestMainWindow::init()
{
    folder_.emplace();
    QVERIFY(folder_->isValid());
    set_program_folder(folder_->path());
}

void TestMainWindow::cleanup()
{
    set_program_folder({});
    folder_.reset();
}

void TestMainWindow::every_control_at_its_place_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("index");
    for (const QString program : {"quorvel5", "quorvel"}) {
        const std::vector<ExpectedControl> rows = expected_controls(program);
        for (int i = 0; i < int(rows.size()); ++i)
            QTest::addRow("%s %s", qPrintable(program), qPrintable(rows[i].name)) << program << i;
    }
}

void TestMainWindow::every_control_at_its_place()
{
    QFETCH(QString, program);
    QFETCH(int, index);
    const ExpectedControl expected = expected_controls(program)[index];
    const auto window = shown_window(edition_named(program));

    QWidget* control = window->findChild<QWidget*>(expected.name);
    QVERIFY2(control, qPrintable(expected.name));
    QCOMPARE(QString(control->metaObject()->className()), expected.kind);
    if (expected.kind == "QFileDialog") {
        QVERIFY(!control->isVisible());
        return;
    }
    QCOMPARE(control->parentWidget()->objectName(), expected.container);
    QVERIFY(control->isVisible());
    // Start values are checked by the start-up tests; the date fields hold the date.
    if (!expected.name.startsWith("Text"))
        QCOMPARE(caption_of(control), expected.caption);
    if (auto* c = qobject_cast<QComboBox*>(control)) {
        QCOMPARE(items_of(c), expected.items);
        QVERIFY(!c->isEditable());
    }
    const QRect twips = expected.twips;
    QCOMPARE(control->geometry(),
             QRect(twips.left() / 15, twips.top() / 15, twips.width() / 15, twips.height() / 15));
}

void TestMainWindow::holds_the_controls_of_its_table_and_no_others_data()
{
    QTest::addColumn<QString>("program");
    QTest::newRow("quorvel5") << "quorvel5";
    QTest::newRow("quorvel") << "quorvel";
}

void TestMainWindow::holds_the_controls_of_its_table_and_no_others()
{
    QFETCH(QString, program);
    const auto window = shown_window(edition_named(program));
    QStringList expected;
    for (const ExpectedControl& row : expected_controls(program))
        expected.append(row.name);
    expected.sort();
    QCOMPARE(control_names(window.get()), expected);
    QCOMPARE(expected.removeDuplicates(), 0);
}

void TestMainWindow::the_window_itself_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<QRect>("client_area");
    QTest::newRow("quorvel5") << "quorvel5" << QRect(2220 / 15, 2595 / 15, 11040 / 15, 6405 / 15);
    QTest::newRow("quorvel") << "quorvel" << QRect(3630 / 15, 2160 / 15, 11250 / 15, 5955 / 15);
}

void TestMainWindow::the_window_itself()
{
    QFETCH(QString, program);
    QFETCH(QRect, client_area);
    const auto window = shown_window(edition_named(program));
    QCOMPARE(window->objectName(), QString("Form1"));
    QCOMPARE(window->windowTitle(), QString("Quorvel"));
    QCOMPARE(window->geometry(), client_area);
    // The third unit as the edition saves it into a profile.
    QCOMPARE(combo(window.get(), "Combo1")->itemText(2),
             edition_named(program).texto_terceira_unidade);
    QCOMPARE(window->findChild<QGroupBox*>("Frame2")->toolTip(),
             QString("Para não ter que digitar essas informações sempre que abrir o programa, "
                     "salve-as aqui!"));

    // Fixed places: a bigger window moves nothing.
    const QStringList names = control_names(window.get()) << "BarraProgresso";
    QMap<QString, QRect> before;
    for (const QString& name : names)
        before[name] = window->findChild<QWidget*>(name)->geometry();
    window->resize(window->width() + 200, window->height() + 150);
    QTest::qWait(20);
    for (const QString& name : names)
        QCOMPARE(window->findChild<QWidget*>(name)->geometry(), before[name]);
}

void TestMainWindow::every_caption_fits_its_control_data()
{
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("index");
    for (const QString program : {"quorvel5", "quorvel"}) {
        const std::vector<ExpectedControl> rows = expected_controls(program);
        for (int i = 0; i < int(rows.size()); ++i) {
            const ExpectedControl& row = rows[i];
            const bool date_field = row.name == "Text13" || row.name == "Text14";
            if (!row.caption.isEmpty() || !row.items.isEmpty() || date_field)
                QTest::addRow("%s %s", qPrintable(program), qPrintable(row.name)) << program << i;
        }
    }
}

void TestMainWindow::every_caption_fits_its_control()
{
    QFETCH(QString, program);
    QFETCH(int, index);
    const ExpectedControl expected = expected_controls(program)[index];
    const auto window =
        shown_window(edition_named(program), {}, QDateTime(QDate(2007, 12, 25), QTime(9, 0)));
    QWidget* control = window->findChild<QWidget*>(expected.name);
    QStringList texts = expected.items;
    if (!expected.caption.isEmpty())
        texts.append(expected.caption);
    if (auto* field = qobject_cast<QLineEdit*>(control); field && !field->text().isEmpty())
        texts.append(field->text()); // the date fields
    for (const QString& text : texts) {
        const QSize needed = room_needed(control, text);
        QVERIFY2(needed.width() <= control->width() && needed.height() <= control->height(),
                 qPrintable(QString("\"%1\" needs %2x%3, has %4x%5")
                                .arg(text)
                                .arg(needed.width())
                                .arg(needed.height())
                                .arg(control->width())
                                .arg(control->height())));
    }
}

void TestMainWindow::starts_with_todays_date_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QString>("expected");
    QTest::newRow("7 March 2007") << QDateTime(QDate(2007, 3, 7), QTime(14, 5)) << "07/03/2007";
    QTest::newRow("25 December 2007")
        << QDateTime(QDate(2007, 12, 25), QTime(8, 0)) << "25/12/2007";
    QTest::newRow("just after midnight")
        << QDateTime(QDate(2008, 1, 1), QTime(0, 0, 1)) << "01/01/2008";
    QTest::newRow("just before midnight")
        << QDateTime(QDate(2007, 12, 31), QTime(23, 59, 59)) << "31/12/2007";
    QTest::newRow("leap day") << QDateTime(QDate(2008, 2, 29), QTime(12, 0)) << "29/02/2008";
    QTest::newRow("two-digit day and month")
        << QDateTime(QDate(2026, 11, 30), QTime(12, 0)) << "30/11/2026";
}

void TestMainWindow::starts_with_todays_date()
{
    QFETCH(QDateTime, now);
    QFETCH(QString, expected);
    for (const edicao* edition : {&edicao_completa(), &edicao_compacta()}) {
        const auto window = shown_window(*edition, {}, now);
        QCOMPARE(text_field(window.get(), "Text13")->text(), expected);
        QCOMPARE(text_field(window.get(), "Text14")->text(), expected);
    }
}

void TestMainWindow::starts_empty_data()
{
    holds_the_controls_of_its_table_and_no_others_data();
}

void TestMainWindow::starts_empty()
{
    QFETCH(QString, program);
    const auto window = shown_window(edition_named(program));
    for (QLineEdit* field : window->findChildren<QLineEdit*>(QRegularExpression("^Text\\d+$"))) {
        if (field->objectName() != "Text13" && field->objectName() != "Text14")
            QVERIFY2(field->text().isEmpty(), qPrintable(field->objectName()));
        QCOMPARE(field->echoMode(),
                 field->objectName() == "Text2" ? QLineEdit::Password : QLineEdit::Normal);
    }
    QCOMPARE(list(window.get(), "List1")->count(), 0);
    for (QComboBox* c : window->findChildren<QComboBox*>(QRegularExpression("^Combo\\d$"))) {
        QCOMPARE(c->currentIndex(), -1);
        QCOMPARE(c->count(),
                 c->objectName() == "Combo1" || c->objectName() == "Combo4" ? c->count() : 0);
    }
    QVERIFY(window->findChild<QRadioButton*>("Option1")->isChecked());
    QVERIFY(!window->findChild<QRadioButton*>("Option2")->isChecked());
    QCOMPARE(status_line(window.get())->text(), QString());
    QCOMPARE(status_line(window.get())->alignment(), Qt::AlignCenter);
    QCOMPARE(window->findChild<QProgressBar*>("BarraProgresso")->value(), 0);
    QVERIFY(button(window.get(), "Command2")->isEnabled());
}

void TestMainWindow::options_form_one_group()
{
    const auto window = shown_window(edicao_completa());
    auto* importar = window->findChild<QRadioButton*>("Option1");
    auto* ignorar = window->findChild<QRadioButton*>("Option2");
    QTest::mouseClick(ignorar, Qt::LeftButton);
    QVERIFY(ignorar->isChecked());
    QVERIFY(!importar->isChecked());
    QCOMPARE(window->parametros().importar_numero_b_nulo, false);
    QTest::mouseClick(importar, Qt::LeftButton);
    QVERIFY(importar->isChecked());
    QVERIFY(!ignorar->isChecked());
    QCOMPARE(window->parametros().importar_numero_b_nulo, true);
}

void TestMainWindow::the_file_chooser_data()
{
    holds_the_controls_of_its_table_and_no_others_data();
}

void TestMainWindow::the_file_chooser()
{
    QFETCH(QString, program);
    const auto window = shown_window(edition_named(program));
    ModalAnswerer answerer;
    QString title;
    QStringList filters;
    answerer.file_dialog = [&](QWidget* dialog) {
        auto* chooser = qobject_cast<QFileDialog*>(dialog);
        title = chooser->windowTitle();
        filters = chooser->nameFilters();
        chooser->reject();
    };
    press(window.get(), "Command3");
    QCOMPARE(title, QString("Abrir arquivo"));
    QCOMPARE(filters, QStringList{"Arquivos do Access (*.mdb)"});
}

void TestMainWindow::cancelling_the_file_chooser_keeps_the_path()
{
    const auto window = shown_window(edicao_completa());
    QLineEdit* path = text_field(window.get(), "Text4");
    QTest::keyClicks(path, "C:\\faturas\\digitado a mao.mdb");
    ModalAnswerer answerer; // cancels the chooser
    press(window.get(), "Command3");
    QCOMPARE(path->text(), QString("C:\\faturas\\digitado a mao.mdb"));
}

void TestMainWindow::picking_a_file_puts_its_path()
{
    const QString chosen = folder_->filePath("fatura março.mdb");
    QFile file(chosen);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    const auto window = shown_window(edicao_completa());
    text_field(window.get(), "Text4")->setText("antigo.mdb");
    ModalAnswerer answerer;
    answerer.file_dialog = [&](QWidget* dialog) {
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        name->setText(chosen);
        QTest::keyClick(name, Qt::Key_Return);
    };
    press(window.get(), "Command3");
    QCOMPARE(text_field(window.get(), "Text4")->text(), chosen);
}

void TestMainWindow::hands_its_inputs_to_the_run_data()
{
    holds_the_controls_of_its_table_and_no_others_data();
}

void TestMainWindow::hands_its_inputs_to_the_run()
{
    QFETCH(QString, program);
    const bool full = program == "quorvel5";
    std::optional<parametros_importacao> handed;
    const auto window =
        shown_window(edition_named(program),
                     [&](const parametros_importacao& p, const operacoes_janela&) { handed = p; });
    QWidget* w = window.get();
    // Every field a text of its own, blanks kept.
    for (int i = 1; i <= 15; ++i) {
        if (auto* field = w->findChild<QLineEdit*>(QString("Text%1").arg(i)))
            field->setText(QString(" valor %1 ").arg(i));
    }
    list(w, "List1")->addItems({"Embratel", "Telefônica"});
    list(w, "List1")->item(1)->setSelected(true);
    combo(w, "Combo1")->setCurrentIndex(2);
    if (full) {
        combo(w, "Combo4")->setCurrentIndex(1);
        combo(w, "Combo2")->addItems({"Fixo", "Móvel"});
        combo(w, "Combo2")->setCurrentIndex(0);
        combo(w, "Combo3")->addItems({"Cliente"});
        combo(w, "Combo3")->setCurrentIndex(-1);
    }
    QTest::mouseClick(w->findChild<QRadioButton*>("Option2"), Qt::LeftButton);
    press(w, "Command2");

    QVERIFY(handed);
    const parametros_importacao& p = *handed;
    QCOMPARE(p.usuario, QString(" valor 1 "));
    QCOMPARE(p.senha, QString(" valor 2 "));
    QCOMPARE(p.banco, QString(" valor 3 "));
    QCOMPARE(p.caminho_mdb, QString(" valor 4 "));
    QCOMPARE(p.tabela, QString(" valor 6 "));
    QCOMPARE(p.coluna_numero_b, QString(" valor 7 "));
    QCOMPARE(p.coluna_ramal, QString(" valor 8 "));
    QCOMPARE(p.coluna_data_inicio, QString(" valor 9 "));
    QCOMPARE(p.coluna_hora_inicio, QString(" valor 10 "));
    QCOMPARE(p.coluna_duracao, QString(" valor 11 "));
    QCOMPARE(p.coluna_custo, QString(" valor 12 "));
    QCOMPARE(p.data_inicio_nula, QString(" valor 13 "));
    QCOMPARE(p.formato_duracao, 2);
    QCOMPARE(p.descricao_operadora.indice, 1);
    QCOMPARE(p.descricao_operadora.texto, QString("Telefônica"));
    QCOMPARE(p.importar_numero_b_nulo, false);
    if (full) {
        QCOMPARE(p.vencimento, QString(" valor 14 "));
        QCOMPARE(p.descricao_conta, QString(" valor 15 "));
        QCOMPARE(p.separador_decimal, 1);
        QCOMPARE(p.tipo_conta.indice, 0);
        QCOMPARE(p.tipo_conta.texto, QString("Fixo"));
        QCOMPARE(p.cliente.indice, -1);
        QCOMPARE(p.cliente.texto, QString());
    } else {
        // The compact window's bill date is read by nothing.
        QCOMPARE(p.vencimento, QString());
        QCOMPARE(p.descricao_conta, QString());
        QCOMPARE(p.separador_decimal, -1);
        QCOMPARE(p.tipo_conta.indice, -1);
        QCOMPARE(p.cliente.indice, -1);
    }
}

void TestMainWindow::binds_the_run_operations_to_its_controls()
{
    struct Seen
    {
        QString status;
        bool importar_enabled = true;
        int progress = -1;
    };
    std::vector<Seen> seen;
    MainWindow* shown = nullptr;
    const auto look = [&] {
        seen.push_back({status_line(shown)->text(), button(shown, "Command2")->isEnabled(),
                        shown->findChild<QProgressBar*>("BarraProgresso")->value()});
    };
    const auto window = shown_window(
        edicao_completa(), [&](const parametros_importacao&, const operacoes_janela& ops) {
            ops.define_status("Inicializando...");
            ops.processa_eventos();
            look();
            ops.habilita_importar(false);
            ops.mostra_progresso(50, 200);
            look();
            ops.mostra_progresso(200, 200);
            look();
            ops.define_status("Importação concluída");
            ops.habilita_importar(true);
            ops.mostra_progresso(0, 0);
            look();
            ops.mostra_progresso(3, 2); // never beyond full
            look();
        });
    shown = window.get();
    press(shown, "Command2");
    const int full = shown->findChild<QProgressBar*>("BarraProgresso")->maximum();
    QCOMPARE(seen.size(), size_t(5));
    QCOMPARE(seen[0].status, QString("Inicializando..."));
    QCOMPARE(seen[1].importar_enabled, false);
    QCOMPARE(seen[1].progress, full / 4);
    QCOMPARE(seen[2].progress, full);
    QCOMPARE(seen[3].status, QString("Importação concluída"));
    QCOMPARE(seen[3].importar_enabled, true);
    QCOMPARE(seen[3].progress, 0);
    QCOMPARE(seen[4].progress, full);
    // The bar stays as the run left it until the next press empties it, and it lies in the
    // gap under the status line.
    auto* bar = shown->findChild<QProgressBar*>("BarraProgresso");
    QCOMPARE(bar->value(), full);
    const QRect line = status_line(shown)->geometry();
    QVERIFY(bar->geometry().top() > line.bottom());
    QVERIFY(bar->geometry().bottom() < button(shown, "Command2")->geometry().top());
}

void TestMainWindow::message_boxes_of_the_run_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("title");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QString>("shown_title");
    QTest::addColumn<int>("icon");
    QTest::addColumn<bool>("result");
    QTest::newRow("missing input") << int(tipo_mensagem::ok) << "" << int(QMessageBox::Ok)
                                   << "quorvel" << int(QMessageBox::NoIcon) << true;
    QTest::newRow("failure") << int(tipo_mensagem::erro_critico) << "Erro" << int(QMessageBox::Ok)
                             << "Erro" << int(QMessageBox::Critical) << true;
    QTest::newRow("question, yes") << int(tipo_mensagem::sim_nao) << "" << int(QMessageBox::Yes)
                                   << "quorvel" << int(QMessageBox::NoIcon) << true;
    QTest::newRow("question, no") << int(tipo_mensagem::sim_nao) << "" << int(QMessageBox::No)
                                  << "quorvel" << int(QMessageBox::NoIcon) << false;
}

void TestMainWindow::message_boxes_of_the_run()
{
    QFETCH(int, kind);
    QFETCH(QString, title);
    QFETCH(int, answer);
    QFETCH(QString, shown_title);
    QFETCH(int, icon);
    QFETCH(bool, result);
    const auto window = shown_window(edicao_completa());
    ModalAnswerer answerer{QMessageBox::StandardButton(answer)};
    const bool answered = window->operacoes().mostra_mensagem(
        "Esta conta já foi cadastrada, deseja prosseguir?", tipo_mensagem(kind), title);
    QCOMPARE(answered, result);
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown[0].title, shown_title);
    QCOMPARE(answerer.shown[0].text, QString("Esta conta já foi cadastrada, deseja prosseguir?"));
    QCOMPARE(int(answerer.shown[0].icon), icon);
    QCOMPARE(answerer.shown[0].buttons, kind == int(tipo_mensagem::sim_nao)
                                            ? QMessageBox::Yes | QMessageBox::No
                                            : QMessageBox::StandardButtons(QMessageBox::Ok));
}

void TestMainWindow::runs_never_overlap()
{
    int runs = 0;
    MainWindow* shown = nullptr;
    const auto window = shown_window(
        edicao_completa(), [&](const parametros_importacao&, const operacoes_janela& ops) {
            ++runs;
            ops.processa_eventos();
            press(shown, "Command2"); // before the run disables it
            ops.processa_eventos();
        });
    shown = window.get();
    press(shown, "Command2");
    QCOMPARE(runs, 1);
}

void TestMainWindow::closing_during_a_run_waits_for_the_run_to_undo()
{
    bool visible_after_close = false;
    int records_after_close = 0;
    MainWindow* shown = nullptr;
    const auto window = shown_window(
        edicao_completa(), [&](const parametros_importacao&, const operacoes_janela& ops) {
            for (int record = 1; record <= 100; ++record) {
                ops.processa_eventos();
                if (ops.fechamento_pedido())
                    return; // where the run undoes its work
                if (record == 10) {
                    shown->close();
                    visible_after_close = shown->isVisible();
                } else if (record > 10) {
                    ++records_after_close;
                }
            }
        });
    shown = window.get();
    press(shown, "Command2");
    QVERIFY(visible_after_close);
    QCOMPARE(records_after_close, 0);
    QVERIFY(!shown->isVisible());
}

void TestMainWindow::closing_at_any_other_time_closes_at_once()
{
    const auto window = shown_window(edicao_completa(),
                                     [](const parametros_importacao&, const operacoes_janela& ops) {
                                         QVERIFY(!ops.fechamento_pedido());
                                     });
    press(window.get(), "Command2"); // a run that ended leaves nothing pending
    ModalAnswerer answerer;
    QVERIFY(window->close());
    QVERIFY(!window->isVisible());
    QCOMPARE(answerer.shown.size(), 0);
}

void TestMainWindow::saving_without_a_profile_name_writes_nothing()
{
    const auto window = shown_window(edicao_completa());
    text_field(window.get(), "Text1")->setText("scott");
    ModalAnswerer answerer;
    press(window.get(), "Command4");
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown[0].text, QString("Escreva um nome de configuração"));
    QCOMPARE(answerer.shown[0].title, QString("quorvel"));
    QCOMPARE(answerer.shown[0].icon, QMessageBox::Critical);
    QCOMPARE(answerer.shown[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(QDir(folder_->path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
             QStringList());
}

void TestMainWindow::saving_under_a_name_that_is_no_file_name_says_so()
{
    const auto window = shown_window(edicao_completa());
    text_field(window.get(), "Text5")->setText("../fora");
    ModalAnswerer answerer;
    press(window.get(), "Command4");
    QCOMPARE(answerer.shown.size(), 1);
    QCOMPARE(answerer.shown[0].title, QString("Erro"));
    QCOMPARE(answerer.shown[0].icon, QMessageBox::Critical);
    QVERIFY2(answerer.shown[0].text.startsWith("O perfil \"../fora\" não foi salvo"),
             qPrintable(answerer.shown[0].text));
    QVERIFY(!QFile::exists(folder_->filePath("../fora.ini")));
}

QTEST_MAIN(TestMainWindow)
#include "test_main_window.moc"
