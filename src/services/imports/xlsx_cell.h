#pragma once

#include <QDate>
#include <QString>

namespace quillora {

// One cell of a worksheet as the workbook reader decodes it, before it becomes text.
class XlsxCell {
public:
    enum class Kind {
        Empty,    // no cell, or a cell without a value
        Text,     // shared, inline or formula string, runs joined
        Integer,  // a number written without point or exponent
        Real,     // any other number
        Boolean,
        Date,     // a date style on a whole-day value, or an ISO date without a time
        DateTime,
        Time,     // a time-only style, or an ISO time without a date
        Error,    // an error value such as #DIV/0!, kept as its text
    };

    Kind kind = Kind::Empty;
    int column = 0;        // 0-based, as placed in its row
    QString text;          // Text and Error
    qint64 integer = 0;    // Integer
    double real = 0;       // Real
    bool boolean = false;  // Boolean
    QDate date;            // Date and DateTime
    int msecsOfDay = 0;    // DateTime and Time, already rounded to the millisecond
};

} // namespace quillora
