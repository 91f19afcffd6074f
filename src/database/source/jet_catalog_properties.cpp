#include "database/source/jet_catalog_properties.h"

#include "database/source/jet_page.h"

namespace quorvel::jet {
namespace {

constexpr int libmdb_page_buffer = 4096; // where libmdb reads some property values from

template <class Bad> qsizetype check_property_names(const QByteArray& chunk, Bad bad)
{
    qsizetype names = 0;
    for (qsizetype at = 0; at < chunk.size(); ++names) {
        if (at + 2 > chunk.size() || at + 2 + u16(chunk, at) > chunk.size())
            bad("nome de propriedade");
        at += 2 + u16(chunk, at);
    }
    return names;
}

template <class Bad> void check_property_block(const QByteArray& chunk, qsizetype names, Bad bad)
{
    if (chunk.size() < 6 || 6 + u16(chunk, 4) > chunk.size())
        bad("nome do bloco de propriedades");
    for (qsizetype at = 6 + u16(chunk, 4); at < chunk.size();) {
        if (at + 8 > chunk.size())
            bad("propriedade cortada");
        const int length = u16(chunk, at);
        const int type = u8(chunk, at + 3);
        const int name = u16(chunk, at + 4);
        const int size = u16(chunk, at + 6);
        if (name >= names)
            return; // libmdb stops reading here
        if (at + 8 + size > chunk.size())
            return; // and here
        if (length < 8 + size || at + length > chunk.size())
            bad("tamanho de propriedade");
        const qsizetype value_start = at + 8;
        // libmdb reads currency and decimal values from its page buffer at the
        // value's place in the record.
        const auto room = [&](int needed, bool page_buffer) {
            if (size < needed || (page_buffer && value_start + needed > libmdb_page_buffer))
                bad("valor de propriedade");
        };
        switch (type) {
        case 0x01: // Yes/No
        case 0x02: // Byte
            room(1, false);
            break;
        case 0x03: // Integer
            room(2, false);
            break;
        case 0x04: // Long
        case 0x06: // Single
            room(4, false);
            break;
        case 0x05: // Currency
            room(8, true);
            break;
        case 0x07: // Double
        case 0x08: // Date/Time
            room(8, false);
            break;
        case 0x09: // Binary
        case 0x0a: // Text
        case 0x0b: // OLE
        case 0x0c: // Memo
            break;
        case 0x0f: // Replication ID
            room(16, false);
            break;
        case 0x10: // Decimal
            room(17, true);
            break;
        default:
            bad("tipo de propriedade");
        }
        at += length;
    }
}

} // namespace

// The properties that libmdb parses from the catalog's LvProp values: "KKD" or "MR2",
// then chunks of a 4-byte length and a 2-byte type; a chunk of names (0x80) holds
// names with a 2-byte length, the others a block of properties, each record a 2-byte
// length, a type, the index of its name and its value's length and bytes.
void check_catalog_properties(const JetFile& file, const QByteArray& blob)
{
    const auto bad = [&](const char* what) {
        file.damaged(QStringLiteral("propriedades do catálogo: %1").arg(QLatin1String(what)));
    };
    if (blob.size() < 4 ||
        (!blob.startsWith(QByteArray("KKD\0", 4)) && !blob.startsWith(QByteArray("MR2\0", 4))))
        bad("formato desconhecido");
    qsizetype names = 0;
    for (qsizetype at = 4; at < blob.size();) {
        if (at + 6 > blob.size())
            bad("bloco cortado");
        const quint32 length = u32(blob, at);
        const quint16 type = u16(blob, at + 4);
        if (length < 6 || length > quint32(blob.size() - at))
            bad("tamanho de bloco");
        const QByteArray chunk = blob.mid(at + 6, length - 6);
        if (type == 0x80)
            names = check_property_names(chunk, bad);
        else if (type <= 0x02)
            check_property_block(chunk, names, bad);
        at += length;
    }
}

} // namespace quorvel::jet
