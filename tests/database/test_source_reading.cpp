// Reading through the source connection, on .mdb files made by the project's Jet 4 writer:
// the statements' texts, the reading rules, counts, extremes, records, names and a large table.

#include "database/source_fixture.h"

class TestSourceReading : public QObject, public SourceFixture
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        write_fixture();
        write_big_file();
    }

    void access_sql_texts()
    {
        QCOMPARE(access_sql(SourceCount{QStringLiteral("Ligações]1")}),
                 QStringLiteral("select count(*) from [Ligações]]1]"));
        QCOMPARE(access_sql(SourceExtreme{QStringLiteral("T"), QStringLiteral("Data]]"), false}),
                 QStringLiteral("select min([Data]]]]]) from [T]"));
        QCOMPARE(access_sql(SourceExtreme{QStringLiteral("T"), QStringLiteral("Data"), true}),
                 QStringLiteral("select max([Data]) from [T]"));
        SourceRecords records{QStringLiteral("Tab]"),    QStringLiteral("Nb"),
                              QStringLiteral("Ramal"),   QStringLiteral("Data"),
                              QStringLiteral("Hora"),    QStringLiteral("Dur"),
                              QStringLiteral("Custo]1"), QStringLiteral("05/02/2006")};
        QCOMPARE(access_sql(records),
                 QStringLiteral("select\r"
                                "iif([Nb] = '', 'NULO ', [Nb]) & iif(isnull([Nb]), 'NULO', [Nb]),\r"
                                "iif(isnull([Ramal]), 'NULO', [Ramal]),\r"
                                "iif(isnull([Data]), ?, [Data]),\r"
                                "iif(isnull([Hora]), '000000', [Hora]),\r"
                                "iif(isnull([Dur]), '0', [Dur]),\r"
                                "[Custo]]1]\r"
                                "from [Tab]]] order by [Ramal]"));
        QVERIFY(!access_sql(records).contains(QLatin1Char('\n')));
        QVERIFY(!access_sql(records).contains(QStringLiteral("05/02/2006")));
    }

    void open_state_close()
    {
        SourceConnection connection;
        QCOMPARE(connection.state(), 0);
        QVERIFY_THROWS_EXCEPTION(Error, connection.execute(SourceCount{QStringLiteral("Tipos")}));
        connection.open(fixture_);
        QCOMPARE(connection.state(), 1);
        connection.close();
        QCOMPARE(connection.state(), 0);
        QVERIFY_THROWS_EXCEPTION(Error, connection.open(path("nao_existe.mdb")));
        QCOMPARE(connection.state(), 0);
    }

    // Every Access type read as text by the reading rules; the column under test is the cost,
    // which the record query hands on without a substitute.
    void reading_rules_data()
    {
        QTest::addColumn<QString>("column");
        QTest::addColumn<int>("order");
        QTest::addColumn<QString>("text");
        const auto cases = type_cases();
        for (std::size_t i = 0; i < cases.size(); ++i)
            QTest::newRow(cases[i].name) << cases[i].column << int(i) << cases[i].text;
    }

    void reading_rules()
    {
        QFETCH(QString, column);
        QFETCH(int, order);
        QFETCH(QString, text);
        SourceConnection connection;
        connection.open(fixture_);
        SourceRecords query{QStringLiteral("Tipos"),
                            QStringLiteral("Texto"),
                            QStringLiteral("Ordem"),
                            QStringLiteral("DataHora"),
                            QStringLiteral("DataHora"),
                            QStringLiteral("Longo"),
                            column,
                            QString()};
        const auto rows = all_rows(connection.execute(query));
        QCOMPARE(rows.size(), type_cases().size());
        QCOMPARE(as_int16(rows[order][1]), order);
        QCOMPARE(text_of(rows[order][5]), text);
    }

    // Jet keeps dates of the years 100 to 9999; a stored number outside them is an error, not
    // a date that the reading rules would write some other way.
    void dates_outside_the_range_data()
    {
        QTest::addColumn<double>("days");
        QTest::newRow("the day before the year 100") << -657435.0;
        QTest::newRow("the first day after the year 9999") << 2958466.0;
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
        QTest::newRow("not a number") << std::numeric_limits<double>::quiet_NaN();
    }

    void dates_outside_the_range()
    {
        QFETCH(double, days);
        const QString file = path("datas.mdb");
        write_jet4_mdb(file, {Jet4Table{QStringLiteral("Datas"),
                                        {{QStringLiteral("Data"), Jet4Type::DateTime}},
                                        {{Jet4DateTime{days}}},
                                        {}}});
        SourceConnection connection;
        connection.open(file);
        const SourceRecords query{QStringLiteral("Datas"), QStringLiteral("Data"),
                                  QStringLiteral("Data"),  QStringLiteral("Data"),
                                  QStringLiteral("Data"),  QStringLiteral("Data"),
                                  QStringLiteral("Data"),  QString()};
        try {
            all_rows(connection.execute(query));
            QFAIL("no error raised");
        } catch (const Error& error) {
            QVERIFY2(error.description().startsWith(
                         QStringLiteral("O arquivo contém uma data inválida")),
                     qPrintable(error.description()));
        }
    }

    void numbers_keep_their_type()
    {
        SourceConnection connection;
        connection.open(fixture_);
        SourceRecords query{QStringLiteral("Tipos"),    QStringLiteral("Texto"),
                            QStringLiteral("Ordem"),    QStringLiteral("DataHora"),
                            QStringLiteral("DataHora"), QStringLiteral("Longo"),
                            QStringLiteral("Duplo"),    QString()};
        const auto rows = all_rows(connection.execute(query));
        QVERIFY(std::holds_alternative<qint64>(rows[0][1]));
        const auto cases = type_cases();
        for (std::size_t i = 0; i < cases.size(); ++i)
            if (cases[i].column == QLatin1String("Duplo") &&
                std::holds_alternative<double>(cases[i].stored))
                QCOMPARE(std::get<double>(rows[i][5]), std::get<double>(cases[i].stored));
    }

    void count_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<qint64>("rows");
        QTest::newRow("types") << QStringLiteral("Tipos") << qint64(type_cases().size());
        QTest::newRow("calls") << QStringLiteral("Chamadas") << qint64(call_rows().size());
        QTest::newRow("no rows") << QStringLiteral("Vazia") << qint64(0);
        QTest::newRow("name in other case")
            << QStringLiteral("chamadas") << qint64(call_rows().size());
        QTest::newRow("blanks, accents and ]") << QStringLiteral("LIGAÇÕES DO MÊS]1") << qint64(2);
    }

    void count()
    {
        QFETCH(QString, table);
        QFETCH(qint64, rows);
        const Value value = single(fixture_, SourceCount{table});
        QCOMPARE(as_double(value), double(rows));
    }

    void extremes_data()
    {
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("minimum");
        QTest::addColumn<QString>("maximum");
        const QString calls = QStringLiteral("Chamadas");
        QTest::newRow("date, nulls ignored")
            << calls << QStringLiteral("Data") << QStringLiteral("29/12/1899 06:00:00")
            << QStringLiteral("06/02/2006 08:30:00");
        QTest::newRow("text without case")
            << calls << QStringLiteral("Ramal") << QStringLiteral("A") << QStringLiteral("b");
        QTest::newRow("text, empty before others")
            << calls << QStringLiteral("NumeroB") << QString() << QStringLiteral("Ü");
        QTest::newRow("long") << calls << QStringLiteral("RamalNumero") << QStringLiteral("-5")
                              << QStringLiteral("10");
        QTest::newRow("currency") << calls << QStringLiteral("Custo") << QStringLiteral("-2")
                                  << QStringLiteral("3");
        QTest::newRow("double") << calls << QStringLiteral("RamalDuplo") << QStringLiteral("-0.5")
                                << QStringLiteral("100");
        QTest::newRow("empty table")
            << QStringLiteral("Vazia") << QStringLiteral("Data") << null_mark << null_mark;
        QTest::newRow("single, nulls in most rows")
            << QStringLiteral("Tipos") << QStringLiteral("Simples") << QStringLiteral("-1.5")
            << QStringLiteral("16777216");
        QTest::newRow("odd names")
            << QStringLiteral("Ligações do mês]1") << QStringLiteral("custo]1")
            << QStringLiteral("0.75") << QStringLiteral("2.5");
    }

    void extremes()
    {
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, minimum);
        QFETCH(QString, maximum);
        QCOMPARE(text_of(single(fixture_, SourceExtreme{table, column, false})), minimum);
        QCOMPARE(text_of(single(fixture_, SourceExtreme{table, column, true})), maximum);
    }

    void extreme_of_null_column()
    {
        write_jet4_mdb(path("nulos.mdb"), {Jet4Table{QStringLiteral("T"),
                                                     {{QStringLiteral("D"), Jet4Type::DateTime}},
                                                     {{std::monostate{}}, {std::monostate{}}},
                                                     {}}});
        QVERIFY(is_null(single(path("nulos.mdb"), SourceExtreme{"T", "D", false})));
        QVERIFY(is_null(single(path("nulos.mdb"), SourceExtreme{"T", "D", true})));
    }

    // The six positions with each substitute, rows sorted by the extension text.
    void record_substitutes()
    {
        SourceConnection connection;
        connection.open(fixture_);
        const auto rows =
            all_rows(connection.execute(records_of(QStringLiteral("Chamadas"), "Ramal")));
        // Stored extensions: b, A, null, a, B, null. Nulls first, then without case, file order.
        const QStringList expected{
            QStringLiteral("NULO |NULO|29/12/1899 06:00:00|00:00:00|0|0"),
            QStringLiteral("99|NULO|00:00:02|000000|0|3"),
            QStringLiteral("NULO|A|05/02/2006|000000|0|<null>"),
            QStringLiteral("08000800|a|06/02/2006 08:30:00|23:59:59|5|-2"),
            QStringLiteral("41334133|b|05/02/2006|10:00:00|60|1.5"),
            QStringLiteral("ÜÜ|B|06:00:00|00:00:01|7|0.0001"),
        };
        QCOMPARE(int(rows.size()), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QStringList texts;
            for (const Value& value : rows[i])
                texts << text_of(value);
            QCOMPARE(texts.join(QLatin1Char('|')), expected[int(i)]);
        }
    }

    void record_substitute_types()
    {
        SourceConnection connection;
        connection.open(fixture_);
        SourceRecords query = records_of(QStringLiteral("Chamadas"), "RamalNumero", QString());
        query.numero_b = QStringLiteral("NumeroLongo");
        const auto rows = all_rows(connection.execute(query));
        // Stored RamalNumero: 10, -5, null, 3, 3, null; sorted: Id 3, 6, 2, 4, 5, 1. A number
        // is written twice as text, a stored value keeps its type, an empty data_inicio_nula
        // stands as the empty text.
        QCOMPARE(text_of(rows[0][0]), QStringLiteral("00"));
        QVERIFY(std::holds_alternative<QString>(rows[0][1]));
        QCOMPARE(text_of(rows[0][1]), QStringLiteral("NULO"));
        QCOMPARE(text_of(rows[2][0]), QStringLiteral("NULO"));
        QVERIFY(std::holds_alternative<qint64>(rows[2][1]));
        QCOMPARE(std::get<qint64>(rows[2][1]), qint64(-5));
        QVERIFY(std::holds_alternative<QString>(rows[2][2]));
        QCOMPARE(text_of(rows[2][2]), QString());
        QCOMPARE(text_of(rows[3][0]), QStringLiteral("-1-1"));
        QVERIFY(std::holds_alternative<DateTime>(rows[3][2]));
        QVERIFY(std::holds_alternative<DateTime>(rows[3][3]));
        QVERIFY(std::holds_alternative<qint64>(rows[3][4]));
        QVERIFY(std::holds_alternative<Decimal>(rows[3][5]));
    }

    // Sorting by number and date columns: nulls first, then by the stored number (a date
    // before 1899-12-30 is negative, a time alone is day 0); equal keys keep file order.
    void record_order_data()
    {
        QTest::addColumn<QString>("ramal");
        QTest::addColumn<QString>("numbers_b"); // position 0 of each row, in order
        QTest::newRow("text") << QStringLiteral("Ramal")
                              << QStringLiteral("NULO ,99,NULO,08000800,41334133,ÜÜ");
        QTest::newRow("long") << QStringLiteral("RamalNumero")
                              << QStringLiteral("NULO ,99,NULO,08000800,ÜÜ,41334133");
        QTest::newRow("double") << QStringLiteral("RamalDuplo")
                                << QStringLiteral("NULO ,99,NULO,08000800,41334133,ÜÜ");
        QTest::newRow("date") << QStringLiteral("Data")
                              << QStringLiteral("NULO,NULO ,99,ÜÜ,41334133,08000800");
        QTest::newRow("time") << QStringLiteral("Hora")
                              << QStringLiteral("NULO,99,NULO ,ÜÜ,41334133,08000800");
        QTest::newRow("currency") << QStringLiteral("Custo")
                                  << QStringLiteral("NULO,08000800,NULO ,ÜÜ,41334133,99");
    }

    void record_order()
    {
        QFETCH(QString, ramal);
        QFETCH(QString, numbers_b);
        SourceConnection connection;
        connection.open(fixture_);
        QStringList order;
        for (const auto& row : all_rows(connection.execute(records_of("Chamadas", ramal))))
            order << text_of(row[0]);
        QCOMPARE(order.join(QLatin1Char(',')), numbers_b);
    }

    void names_with_blanks_accents_and_brackets()
    {
        SourceConnection connection;
        connection.open(fixture_);
        SourceRecords query{QStringLiteral("ligações do mês]1"), QStringLiteral("número b"),
                            QStringLiteral("Número B"),          QStringLiteral("Número B"),
                            QStringLiteral("Número B"),          QStringLiteral("Custo]1"),
                            QStringLiteral("CUSTO]1"),           QString()};
        const auto rows = all_rows(connection.execute(query));
        QCOMPARE(rows.size(), std::size_t(2));
        QCOMPARE(text_of(rows[0][0]), QStringLiteral("12341234"));
        QCOMPARE(text_of(rows[0][5]), QStringLiteral("0.75"));
        QCOMPARE(text_of(rows[1][1]), QStringLiteral("4133"));
    }

    void missing_names_data()
    {
        QTest::addColumn<int>("kind"); // 0 count, 1 extreme, 2 records
        QTest::addColumn<QString>("table");
        QTest::addColumn<QString>("column");
        QTest::addColumn<QString>("message");
        // The names as typed, then the names the file holds (its own tables, no system one).
        const QString no_table =
            "A tabela \"Faltando\" não existe no arquivo " + fixture_ +
            ". Tabelas do arquivo: \"Tipos\", \"Chamadas\", \"Movidas\", \"Ligações do mês]1\", "
            "\"Vazia\".";
        const QString columns = " Colunas da tabela: \"Id\", \"NumeroB\", \"Ramal\", \"Data\", "
                                "\"Hora\", \"Duracao\", \"Custo\", \"RamalNumero\", "
                                "\"RamalDuplo\", \"NumeroLongo\".";
        QTest::newRow("count, table") << 0 << "Faltando"
                                      << "" << no_table;
        QTest::newRow("extreme, table") << 1 << "Faltando"
                                        << "Data" << no_table;
        QTest::newRow("records, table") << 2 << "Faltando"
                                        << "Ramal" << no_table;
        QTest::newRow("extreme, column")
            << 1 << "Chamadas"
            << "Dta"
            << "A coluna \"Dta\" não existe na tabela \"Chamadas\"." + columns;
        QTest::newRow("records, column")
            << 2 << "Chamadas"
            << "Ramal]"
            << "A coluna \"Ramal]\" não existe na tabela \"Chamadas\"." + columns;
        QTest::newRow("records, first missing column named")
            << 2 << "Ligações do mês]1"
            << "NÚMERO B"
            << "A coluna \"NumeroB\" não existe na tabela \"Ligações do mês]1\". Colunas da "
               "tabela: \"Número B\", \"Custo]1\".";
    }

    void missing_names()
    {
        QFETCH(int, kind);
        QFETCH(QString, table);
        QFETCH(QString, column);
        QFETCH(QString, message);
        SourceConnection connection;
        connection.open(fixture_);
        SourceQuery query = SourceCount{table};
        if (kind == 1)
            query = SourceExtreme{table, column, false};
        if (kind == 2)
            query = records_of(table, column);
        try {
            connection.execute(query);
            QFAIL("no error");
        } catch (const Error& error) {
            QCOMPARE(error.description(), message);
            QCOMPARE(error.statement(), access_sql(query));
        }
        QCOMPARE(connection.state(), 1); // the connection goes on
        QCOMPARE(as_double(connection.execute(SourceCount{QStringLiteral("Chamadas")}).value(0)),
                 double(call_rows().size()));
    }

    void large_table_read_in_full()
    {
        const SyntheticCallsOptions options;
        qint64 expected_duration = 0;
        std::map<QString, int> expected_extensions;
        for (int i = 0; i < big_rows; ++i) {
            const Jet4Row row = synthetic_call_record(std::uint64_t(i), options);
            if (const auto* seconds = std::get_if<std::int64_t>(&row[4]))
                expected_duration += *seconds;
            const auto* ramal = std::get_if<QString>(&row[1]);
            ++expected_extensions[ramal ? *ramal : QStringLiteral("NULO")];
        }
        SourceConnection connection;
        connection.open(big_file_);
        QCOMPARE(as_double(connection.execute(SourceCount{options.table_name}).value(0)),
                 double(big_rows));
        SourceRecords query{options.table_name, options.numero_b, options.ramal, options.data,
                            options.hora,       options.duracao,  options.custo, QString()};
        Recordset result = connection.execute(query);
        int rows = 0;
        qint64 duration = 0;
        std::map<QString, int> extensions;
        QString previous;
        bool nulls_over = false;
        for (; !result.eof(); result.move_next(), ++rows) {
            duration += as_int16(result.value(4));
            const QString ramal = as_text(result.value(1));
            ++extensions[ramal];
            // Null extensions ("NULO") come first, then ascending.
            if (ramal != QLatin1String("NULO"))
                nulls_over = true;
            else
                QVERIFY(!nulls_over);
            if (nulls_over) {
                QVERIFY(previous.compare(ramal, Qt::CaseInsensitive) <= 0);
                previous = ramal;
            }
        }
        QCOMPARE(rows, big_rows);
        QCOMPARE(duration, expected_duration);
        QVERIFY(extensions == expected_extensions);
    }
};

QTEST_GUILESS_MAIN(TestSourceReading)
#include "test_source_reading.moc"
