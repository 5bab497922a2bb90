#pragma once

#include "models/value.h"

#include <QByteArray>
#include <QByteArrayView>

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
    // Throws JsonError with the offset and reason; never echoes the input.
    static Value parse(QByteArrayView json);
    // Throws JsonError for values JSON cannot carry (NaN, infinities, broken UTF-16).
    static QByteArray write(const Value &value);
};

} // namespace quillora
