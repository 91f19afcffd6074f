#include "database/source/jet_usage_map.h"

#include "database/source/jet_page.h"

namespace quorvel::jet {

QByteArray map_row(JetFile& file, quint32 pointer)
{
    const quint32 page_number = pointer >> 8;
    const QByteArray page = file.read_page(page_number);
    const RowExtent extent = row_extent(file, page, page_number, int(pointer & 0xff));
    return page.mid(extent.start, extent.end - extent.start);
}

// A usage map is inline (type 0: a first page and a bitmap) or by reference (type 1: pages
// of bitmaps, each covering (page size - 4) * 8 pages).
std::vector<quint32> used_pages(JetFile& file, quint32 tdef_page, quint32 pointer)
{
    const QByteArray map = map_row(file, pointer);
    const int page_size = file.format().page_size;
    const auto bad_map = [&] {
        file.damaged(QStringLiteral("mapa de páginas da tabela na página %1").arg(tdef_page));
    };
    std::vector<quint32> pages;
    const auto add_bits = [&](const char* bitmap, qsizetype bytes, quint64 first) {
        for (qsizetype bit = 0; bit < bytes * 8; ++bit) {
            if (!(bitmap[bit / 8] & (1 << bit % 8)))
                continue;
            if (first + bit >= file.page_count())
                bad_map();
            pages.push_back(quint32(first + bit));
        }
    };
    if (map[0] == 0) {
        if (map.size() < 5)
            bad_map();
        add_bits(map.constData() + 5, map.size() - 5, u32(map, 1));
    } else if (map[0] == 1) {
        // libmdb ends the process when a page of bitmaps cannot be read.
        const quint64 pages_per_bitmap = quint64(page_size - 4) * 8;
        for (qsizetype at = 1; at + 4 <= map.size(); at += 4) {
            const quint32 bitmap_page = u32(map, at);
            if (bitmap_page == 0)
                continue;
            if (bitmap_page >= file.page_count())
                bad_map();
            const QByteArray bitmap = file.read_page(bitmap_page);
            add_bits(bitmap.constData() + 4, page_size - 4, quint64(at - 1) / 4 * pages_per_bitmap);
        }
    } else {
        bad_map();
    }
    return pages;
}

} // namespace quorvel::jet
