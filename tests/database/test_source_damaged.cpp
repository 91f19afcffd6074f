// Damaged and foreign files through the source connection: each ends in an Error that names
// the damage, never in a crash, and what is intact stays readable.

#include "database/source_fixture.h"

class TestSourceDamaged : public QObject, public SourceFixture
{
    Q_OBJECT

private slots:
    void initTestCase() { write_fixture(); }

    void bad_files_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("message");
        const QString not_access = QStringLiteral("não é um banco de dados do Access");
        QTest::newRow("empty") << QByteArray() << not_access;
        QTest::newRow("text") << QByteArray("Número;Ramal\r\n4133;2001\r\n") << not_access;
        QByteArray jet3(4096, '\0');
        jet3.replace(0, 20, QByteArray("\x00\x01\x00\x00Standard Jet DB\x00", 20));
        // A Jet 3 file of one page lacks its catalog.
        QTest::newRow("jet 3 header only") << jet3 << QStringLiteral("danificado");
        QByteArray accdb = jet3;
        accdb.replace(4, 15, "Standard ACE DB");
        accdb[0x14] = 2;
        QTest::newRow("accdb header only") << accdb << QStringLiteral("danificado");
        QByteArray newer_version = jet3;
        newer_version[0x14] = 3;
        QTest::newRow("version after Jet 4")
            << newer_version
            << QStringLiteral("versão do formato .mdb (3) que o programa não conhece");
        QByteArray header_only = jet3;
        header_only[0x14] = 1;
        QTest::newRow("header only") << header_only << QStringLiteral("danificado");
        QByteArray odd_size = header_only.repeated(3) + "x";
        QTest::newRow("size not whole pages") << odd_size << QStringLiteral("danificado");
    }

    void bad_files()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, message);
        const QString file = written("ruim.mdb", bytes);
        SourceConnection connection;
        try {
            connection.open(file);
            QFAIL("no error");
        } catch (const Error& error) {
            QVERIFY2(error.description().contains(message), qPrintable(error.description()));
            QVERIFY(error.description().contains(file));
            // A damaged file comes with what to do about it.
            if (message == QStringLiteral("danificado"))
                QVERIFY2(error.description().endsWith(
                             "Peça o arquivo de novo à operadora, ou abra-o no Access e use "
                             "\"Compactar e Reparar Banco de Dados\" antes de importá-lo."),
                         qPrintable(error.description()));
        }
        QCOMPARE(connection.state(), 0);
    }

    // An .accdb keeps the pages of Jet 4: the fixture with the header of each version Access
    // 2007 to 2019 writes reads as the .mdb does; other versions and the marks of a password
    // are refused by name, never read on a guess nor taken for damage.
    void accdb_headers_data()
    {
        QTest::addColumn<int>("version");
        QTest::addColumn<QByteArray>("masked_change");   // XORed onto the header from 0x18
        QTest::addColumn<QByteArray>("encryption_info"); // written at 0x299
        QTest::addColumn<QString>("refusal");            // empty: reads
        for (int version = 2; version <= 6; ++version)
            QTest::addRow("version %d", version)
                << version << QByteArray() << QByteArray() << QString();
        QTest::newRow("version 7") << 7 << QByteArray() << QByteArray()
                                   << QStringLiteral("versão do formato .accdb (7) que o "
                                                     "programa não conhece");
        QTest::newRow("version 1")
            << 1 << QByteArray() << QByteArray() << QStringLiteral("versão do formato .accdb (1)");
        const QString protected_file =
            QStringLiteral("está protegido por senha; salve uma cópia sem senha no Access e "
                           "importe-a");
        QByteArray key(0x3e - 0x18 + 4, '\0');
        key.replace(0x3e - 0x18, 4, "\x12\x34\x56\x78");
        QTest::newRow("database key") << 3 << key << QByteArray() << protected_file;
        QByteArray password(0x42 - 0x18 + 6, '\0');
        password.replace(0x42 - 0x18, 6, QByteArray("s\0e\0n\0", 6));
        QTest::newRow("older database password") << 2 << password << QByteArray() << protected_file;
        QTest::newRow("encryption header")
            << 5 << QByteArray() << QByteArray("\x1f\x04\x04\x00\x04\x00\x40", 7) << protected_file;
    }

    void accdb_headers()
    {
        QFETCH(int, version);
        QFETCH(QByteArray, masked_change);
        QFETCH(QByteArray, encryption_info);
        QFETCH(QString, refusal);
        QByteArray bytes = fixture_bytes();
        bytes.replace(4, 15, "Standard ACE DB");
        bytes[0x14] = char(version);
        for (qsizetype i = 0; i < masked_change.size(); ++i)
            bytes[0x18 + i] = char(bytes[0x18 + i] ^ masked_change[i]);
        bytes.replace(0x299, encryption_info.size(), encryption_info);
        const QString file = written("conta.accdb", bytes);
        if (refusal.isEmpty()) {
            QCOMPARE(digests(file), digests(fixture_));
            return;
        }
        SourceConnection connection;
        try {
            connection.open(file);
            QFAIL("no error");
        } catch (const Error& error) {
            QVERIFY2(error.description().contains(refusal), qPrintable(error.description()));
            QVERIFY(error.description().contains(file));
        }
    }

    void missing_path_and_folder()
    {
        SourceConnection connection;
        QVERIFY_THROWS_EXCEPTION(Error, connection.open(path("nao_existe.mdb")));
        QVERIFY_THROWS_EXCEPTION(Error, connection.open(folder_.path()));
        QVERIFY_THROWS_EXCEPTION(Error, connection.open(QString()));
    }

    // A file cut anywhere never opens and reads cleanly as if whole: it raises Error (or, cut
    // inside pages nothing points to, reads) and never crashes.
    void truncated_files()
    {
        const QByteArray bytes = fixture_bytes();
        int errors = 0;
        int cuts = 0;
        std::vector<qsizetype> sizes;
        for (qsizetype size = 0; size < bytes.size(); size += size < 8192 ? 509 : 4096 / 3)
            sizes.push_back(size);
        // Whole pages: the size check passes, the missing pages must be noticed.
        for (qsizetype size = 4096; size < bytes.size(); size += 4096)
            sizes.push_back(size);
        for (const qsizetype size : sizes) {
            const QString cut = written("cortado.mdb", bytes.left(size));
            ++cuts;
            try {
                read_everything(cut);
            } catch (const Error&) {
                ++errors;
            }
        }
        QCOMPARE(errors, cuts);
    }

    void random_bytes()
    {
        QRandomGenerator random(20061205);
        for (int round = 0; round < 60; ++round) {
            const int pages = 1 + round % 12;
            QByteArray bytes(pages * 4096, '\0');
            for (auto& byte : bytes)
                byte = char(random.bounded(256));
            // Half of them with a real header, so the page checks have to do the work.
            if (round % 2)
                bytes.replace(0, 24,
                              QByteArray("\x00\x01\x00\x00Standard Jet DB\x00\x01\0\0\0", 24));
            QVERIFY_THROWS_EXCEPTION(Error, read_everything(written("aleatorio.mdb", bytes)));
        }
    }

    // A catalog row whose table definition pointer names the header, a page that is no
    // table definition, or a page beyond the file.
    void damaged_catalog_pointer_data()
    {
        QTest::addColumn<quint32>("page");
        QTest::newRow("header page") << quint32(0);
        QTest::newRow("global usage map") << quint32(1);
        QTest::newRow("beyond the file") << quint32(0x00ffffff);
    }

    void damaged_catalog_pointer()
    {
        QFETCH(quint32, page);
        QByteArray bytes = fixture_bytes();
        const qsizetype row = catalog_row_of(bytes, QStringLiteral("Vazia"));
        QVERIFY(row > 0);
        for (int i = 0; i < 4; ++i) // Id, the first fixed column, after the column count
            bytes[row + 2 + i] = char(page >> (8 * i));
        SourceConnection connection;
        connection.open(written("catalogo.mdb", bytes));
        verify_damaged_then_readable(connection, SourceCount{QStringLiteral("Vazia")},
                                     QStringLiteral("Chamadas"), call_rows().size());
    }

    // A table definition damaged where libmdb would follow it out of bounds (a usage map
    // pointer to a missing row made libmdb crash) or around in a circle.
    void damaged_table_definition_data()
    {
        QTest::addColumn<int>("offset");
        QTest::addColumn<QByteArray>("bytes"); // "self" stands for the definition's own page
        QTest::newRow("usage map row missing") << 55 << QByteArray("\xfe");
        QTest::newRow("usage map page beyond the file") << 56 << QByteArray("\xff\xff\x7f");
        QTest::newRow("free space map row missing") << 59 << QByteArray("\xfe");
        QTest::newRow("no columns") << 45 << QByteArray("\0\0", 2);
        QTest::newRow("300 columns") << 45 << QByteArray("\x2c\x01");
        QTest::newRow("chain beyond the file") << 4 << QByteArray("\xff\xff\xff\x00", 4);
        QTest::newRow("chain in a circle") << 4 << QByteArray("self");
    }

    void damaged_table_definition()
    {
        QFETCH(int, offset);
        QFETCH(QByteArray, bytes);
        QByteArray file_bytes = fixture_bytes();
        const qsizetype row = catalog_row_of(file_bytes, QStringLiteral("Chamadas"));
        QVERIFY(row > 0);
        quint32 tdef_page = 0;
        for (int i = 0; i < 4; ++i)
            tdef_page |= quint32(quint8(file_bytes[row + 2 + i])) << (8 * i);
        if (bytes == "self")
            bytes = QByteArray(reinterpret_cast<const char*>(&tdef_page), 4);
        file_bytes.replace(qsizetype(tdef_page) * 4096 + offset, bytes.size(), bytes);
        SourceConnection connection;
        connection.open(written("definicao.mdb", file_bytes));
        verify_damaged_then_readable(connection, records_of(QStringLiteral("Chamadas"), "Ramal"),
                                     QStringLiteral("Tipos"), type_cases().size());
    }

    // Bytes of one table's pages changed at random: each query ends in an Error or a reading,
    // never a crash or an endless loop, and the other tables read exactly as in the intact
    // file.
    void damaged_pages()
    {
        const QByteArray good = fixture_bytes();
        const std::map<QString, QString> intact = digests(fixture_);
        for (const auto& [table, digest] : intact)
            QVERIFY2(!digest.startsWith(QLatin1String("<erro")), qPrintable(table));
        // Each table's pages run from its definition to the next table's; the catalog's data
        // pages come last.
        std::vector<std::pair<quint32, QString>> firsts;
        for (const auto& [table, query] : fixture_queries())
            firsts.emplace_back(definition_page_of(good, table), table);
        std::sort(firsts.begin(), firsts.end());
        quint32 catalog_data = 0;
        for (const RowPlace& row : rows_of(good, 2, 0))
            if (row.page > firsts.back().first && catalog_data == 0)
                catalog_data = row.page;
        QVERIFY(catalog_data > firsts.back().first);
        QRandomGenerator random(38753);
        int damaged_tables = 0;
        for (int round = 0; round < 300; ++round) {
            const std::size_t which = random.bounded(int(firsts.size()));
            const quint32 first = firsts[which].first;
            const quint32 end = which + 1 < firsts.size() ? firsts[which + 1].first : catalog_data;
            QByteArray bytes = good;
            const int changes = 1 + round % 8;
            for (int i = 0; i < changes; ++i) {
                const qsizetype page = first + random.bounded(int(end - first));
                bytes[page * 4096 + random.bounded(4096)] = char(random.bounded(256));
            }
            const std::map<QString, QString> read = digests(written("estragado.mdb", bytes));
            for (const auto& [table, digest] : read) {
                if (table == firsts[which].second) {
                    damaged_tables += digest == QLatin1String("<erro>");
                    continue;
                }
                QVERIFY2(digest == intact.at(table),
                         qPrintable(QStringLiteral("round %1: %2 damaged, %3 reads otherwise")
                                        .arg(round)
                                        .arg(firsts[which].second, table)));
            }
        }
        QVERIFY(damaged_tables > 0); // the checks did refuse some
    }

    // A table whose rows were moved by edits reads each row once, in the order of the row's
    // old place, with the values of the row at its new place.
    void moved_rows_read_once_in_place()
    {
        SourceConnection connection;
        connection.open(fixture_);
        QCOMPARE(as_double(connection.execute(SourceCount{QStringLiteral("Movidas")}).value(0)),
                 10.0);
        const SourceRecords query{QStringLiteral("Movidas"), QStringLiteral("Nota"),
                                  QStringLiteral("Ramal"),   QStringLiteral("Id"),
                                  QStringLiteral("Id"),      QStringLiteral("Id"),
                                  QStringLiteral("Id"),      QString()};
        const auto rows = all_rows(connection.execute(query));
        const auto expected = moved_rows();
        QCOMPARE(rows.size(), expected.size());
        for (std::size_t i = 0; i < rows.size(); ++i) {
            QCOMPARE(text_of(rows[i][5]), QString::number(i));
            const QString nota = std::get<QString>(expected[i][2]);
            QCOMPARE(text_of(rows[i][0]), nota + nota);
        }
        QCOMPARE(text_of(connection
                             .execute(SourceExtreme{QStringLiteral("Movidas"), QStringLiteral("Id"),
                                                    true})
                             .value(0)),
                 QStringLiteral("9"));
    }

    // Shapes that the checks refuse, each made in a writer-made file: in a table, where
    // libmdb would read outside the page or the file, or follow a moved row further than
    // one step; in a property blob, where libmdb's parsing of the catalog would read out of
    // bounds or loop.
    void damaged_shapes_data()
    {
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("table"); // empty: the file is refused on opening
        const QString moved = QStringLiteral("Movidas");
        QTest::newRow("moved row to beyond the file") << "moved beyond" << moved;
        QTest::newRow("moved row to another table's page") << "moved elsewhere" << moved;
        QTest::newRow("moved row to a row moved away") << "moved twice" << moved;
        QTest::newRow("moved row to a missing row") << "moved missing" << moved;
        QTest::newRow("two moved rows to one place") << "moved together" << moved;
        // libmdb reads the flags alone, whatever the offset's spare bit holds.
        QTest::newRow("plain row flagged moved, spare bit set") << "flagged moved" << moved;
        QTest::newRow("moved row to the header page") << "moved header" << moved;
        QTest::newRow("fixed column beyond the page") << "fixed offset"
                                                      << "Chamadas";
        QTest::newRow("variable offsets out of order") << "var offsets"
                                                       << "Chamadas";
        QTest::newRow("memo chain longer than its stated length") << "memo length"
                                                                  << "Tipos";
        QTest::newRow("property record of length 0") << "property length 0"
                                                     << "";
        QTest::newRow("property name beyond its chunk") << "property name"
                                                        << "";
        QTest::newRow("property chunk beyond the blob") << "property chunk"
                                                        << "";
        QTest::newRow("property blob of unknown format") << "property format"
                                                         << "";
        QTest::newRow("property of unknown type") << "property type"
                                                  << "";
        QTest::newRow("property value shorter than its type") << "property size"
                                                              << "";
    }

    void damaged_shapes()
    {
        QFETCH(QString, shape);
        QFETCH(QString, table);
        QByteArray bytes = fixture_bytes();
        const quint32 moved_page = definition_page_of(bytes, QStringLiteral("Movidas"));
        const auto pointers = rows_of(bytes, moved_page, 0x4000);
        QCOMPARE(pointers.size(), std::size_t(3));
        const qsizetype pointer = pointers[1].start;
        const qsizetype blob = properties_of_calls(bytes);
        if (shape == QLatin1String("moved beyond")) {
            put32_at(bytes, pointer, 0xfffff000);
        } else if (shape == QLatin1String("moved elsewhere")) {
            const auto other =
                rows_of(bytes, definition_page_of(bytes, QStringLiteral("Tipos")), 0);
            put32_at(bytes, pointer, other.front().page << 8);
        } else if (shape == QLatin1String("moved twice")) {
            put32_at(bytes, pointer, pointers[2].page << 8 | quint32(pointers[2].row));
        } else if (shape == QLatin1String("moved together")) {
            put32_at(bytes, pointer, u32_at(bytes, pointers[0].start));
        } else if (shape == QLatin1String("flagged moved")) {
            const RowPlace plain = rows_of(bytes, moved_page, 0).front();
            const qsizetype offset = qsizetype(plain.page) * 4096 + 14 + 2 * plain.row;
            bytes[offset + 1] = char(bytes[offset + 1] | 0x60);
        } else if (shape == QLatin1String("moved missing")) {
            put32_at(bytes, pointer, (u32_at(bytes, pointer) & 0xffffff00) | 200);
        } else if (shape == QLatin1String("moved header")) {
            put32_at(bytes, pointer, 0);
        } else if (shape == QLatin1String("fixed offset")) {
            const quint32 page = definition_page_of(bytes, QStringLiteral("Chamadas"));
            bytes[page * 4096 + 63 + 21] = char(0xfe); // the fixed offset of column Id: 4094
            bytes[page * 4096 + 63 + 22] = char(0x0f);
        } else if (shape == QLatin1String("var offsets")) {
            const auto rows =
                rows_of(bytes, definition_page_of(bytes, QStringLiteral("Chamadas")), 0);
            const qsizetype mask_start = rows.front().end - 2; // ten columns: two mask bytes
            bytes[mask_start - 4] = char(0xff);                // the first offset, after the last
            bytes[mask_start - 3] = char(0x0f);
        } else if (shape == QLatin1String("memo length")) {
            // The header of the memo of 100,000 characters: 200,000 bytes on a chain.
            const QByteArray stated("\x40\x0d\x03\x00", 4);
            const qsizetype header = bytes.indexOf(stated);
            QVERIFY(header > 0 && bytes.indexOf(stated, header + 1) < 0);
            put32_at(bytes, header, 100000);
        } else if (shape == QLatin1String("property length 0")) {
            bytes[blob + 46] = bytes[blob + 47] = 0;
        } else if (shape == QLatin1String("property name")) {
            bytes[blob + 10] = bytes[blob + 11] = char(0xff);
        } else if (shape == QLatin1String("property chunk")) {
            put32_at(bytes, blob + 4, 0xffff);
        } else if (shape == QLatin1String("property format")) {
            bytes.replace(blob, 3, "XYZ");
        } else if (shape == QLatin1String("property type")) {
            bytes[blob + 49] = 0x42;
        } else if (shape == QLatin1String("property size")) {
            bytes[blob + 49] = 0x07; // a Double of two bytes
            bytes[blob + 52] = 2;
            bytes[blob + 53] = 0;
        }
        const QString file = written("forma.mdb", bytes);
        SourceConnection connection;
        if (table.isEmpty()) {
            try {
                connection.open(file);
                QFAIL("no error");
            } catch (const Error& error) {
                QVERIFY2(error.description().contains(QStringLiteral("danificado (propriedades")),
                         qPrintable(error.description()));
            }
            return;
        }
        connection.open(file);
        if (table == QLatin1String("Tipos"))
            verify_damaged_then_readable(connection, SourceCount{table}, QStringLiteral("Chamadas"),
                                         call_rows().size());
        else
            verify_damaged_then_readable(connection, SourceCount{table}, QStringLiteral("Tipos"),
                                         type_cases().size());
    }
};

QTEST_GUILESS_MAIN(TestSourceDamaged)
#include "test_source_damaged.moc"
