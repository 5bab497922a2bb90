#pragma once

#include "models/value.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QIODevice>

#include <functional>

#include <stdexcept>

namespace quillora {

class JsonError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// JSON text to and from Value. Member order is kept both ways, integers stay integers and
// reals stay reals (5.0 is written as 5.0), and the output is compact UTF-8 with non-ASCII
// characters written as they are.
class JsonCodec {
public:
    // Arrays and objects nested deeper than this are refused as invalid JSON.
    static constexpr int kMaxDepth = 512;

    // Throws JsonError with the offset and reason; never echoes the input.
    static Value parse(QByteArrayView json);
    // Parses a JSON array and hands each item to onItem as soon as it is complete, so a large
    // file is never held whole as Values. Throws JsonError when the text is not an array;
    // whatever onItem throws ends the parse and reaches the caller.
    static void parseArray(const QByteArray &json, const std::function<void(Value &&)> &onItem);
    // Throws JsonError for values JSON cannot carry (NaN, infinities, broken UTF-16).
    static QByteArray write(const Value &value);
    // Writes a JSON array of count items to device, asking for each item as it goes, so a
    // large list is never held twice in memory. A long array is written by several threads
    // at once, so item must be safe to call from any thread while this runs. Throws
    // JsonError, or JsonError naming the device's error when writing fails.
    static void writeArray(QIODevice &device, qsizetype count, const std::function<Value(qsizetype)> &item);
};

} // namespace quillora
