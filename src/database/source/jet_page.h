#pragma once

#include "database/source/jet_file.h"

#include <QByteArray>

namespace quorvel::jet {

// The bytes of a page as Jet lays them out: little-endian numbers, a type byte first, and on
// data pages a row count followed by one offset per row.

constexpr quint8 page_type_data = 0x01;
constexpr quint8 page_type_tdef = 0x02;
constexpr int page_next = 4; // TDEF: next page of the chain; data page: owner TDEF

// The column types that .accdb added.
constexpr quint8 ace_type_complex = 0x12; // attachments and multi-value columns
constexpr quint8 ace_type_big_number = 0x13;
constexpr quint8 ace_type_extended_date = 0x14;

constexpr int max_columns = 256; // libmdb keeps fields in arrays of this size

inline quint8 u8(const QByteArray& bytes, qsizetype at)
{
    return quint8(bytes[at]);
}

inline quint16 u16(const QByteArray& bytes, qsizetype at)
{
    return quint16(quint8(bytes[at]) | quint8(bytes[at + 1]) << 8);
}

inline quint32 u32(const QByteArray& bytes, qsizetype at)
{
    return quint32(u16(bytes, at)) | quint32(u16(bytes, at + 2)) << 16;
}

// Where a row lies on its page: [start, end).
struct RowExtent
{
    int start = 0;
    int end = 0;
};

// The extent of a row given by a page-and-row pointer, on its page's bytes; raises Error
// when the page has no such row or its offsets lie outside the page.
RowExtent row_extent(const JetFile& file, const QByteArray& page, quint32 page_number, int row);

} // namespace quorvel::jet
