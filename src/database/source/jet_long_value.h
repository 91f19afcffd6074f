#pragma once

#include "database/source/jet_file.h"

#include <QByteArray>

namespace quorvel::jet {

// A memo or OLE field in a row: a 12-byte header, then the value or where it is kept.
constexpr int lval_header_size = 12;

// The bytes of the memo or OLE value whose field of `length` bytes starts at `start` of
// `page`, followed as libmdb follows them; raises Error when its chain is damaged.
QByteArray long_value(JetFile& file, const QByteArray& page, int start, int length, bool memo);

} // namespace quorvel::jet
