#pragma once

#include "database/value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace quorvel {

// Rows of values packed into one byte buffer: a tag byte and the value's bytes each, texts
// as UTF-16. A million rows of call records take some tens of megabytes this way, where
// vectors of Value with their QStrings would take several hundred.
class PackedRows
{
public:
    void append(const std::vector<Value>& row);
    std::size_t size() const { return row_starts_.size(); }
    void read(std::size_t row, std::vector<Value>& values) const;

private:
    std::vector<char> bytes_;
    std::vector<std::uint64_t> row_starts_;
};

// The value a source column is sorted by, as the source engine orders them: nulls first,
// numbers and dates by the stored number, texts regardless of letter case.
struct SortKey
{
    enum Kind : std::uint8_t { null, whole, real, text };
    Kind kind = null;
    std::uint32_t text_length = 0;
    union {
        qint64 whole_value = 0;
        double real_value;
        std::uint64_t text_start;
    };
};

// Sort keys of many rows, texts kept in one shared buffer.
class SortKeys
{
public:
    void append_null() { keys_.push_back(SortKey{}); }
    void append_whole(qint64 number);
    void append_real(double number);
    void append_text(const QString& text);
    std::size_t size() const { return keys_.size(); }

    // Negative, zero or positive as row a sorts before, with or after row b.
    int compare(std::size_t a, std::size_t b) const;

    // The rows in ascending order; equal keys keep their order of reading.
    std::vector<std::uint32_t> ascending_order() const;

private:
    std::vector<SortKey> keys_;
    std::u16string texts_;
};

} // namespace quorvel
