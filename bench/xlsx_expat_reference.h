#pragma once

// The reference for the workbook read: the plain loop of a small C reader over libzip and
// expat. Shared strings go into an array of byte strings; every cell of the first sheet is
// handed out as a fresh copy of its UTF-8 text and freed after use, as such readers' callers
// do, one cell per call with the parser suspended in between. No types, no dates, no checks
// beyond what the XML parser does.
#include <cstddef>
#include <string>

namespace quillora::bench {

// Calls onCell(row, column, text) for every cell with a value; returns the number of cells,
// or -1 when the file cannot be read.
long readWithExpatLoop(const std::string &path, void (*onCell)(long row, long column, const char *text, size_t size));

} // namespace quillora::bench
