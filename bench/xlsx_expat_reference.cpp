/*
 * Reads the first worksheet of an xlsx workbook with libzip and expat in two passes. The first
 * pass streams xl/sharedStrings.xml through a parser whose handlers gather the text of each si
 * item into a heap copy in Strings::items. The second pass parses xl/worksheets/sheet1.xml, and
 * its end-of-cell handler suspends the parser after every c element. The outer loop then hands
 * that one cell to onCell and frees it. Each parser gets its struct as user data, and the
 * shared-string array must be complete before the sheet pass resolves indexes into it.
 */
#include "xlsx_expat_reference.h"

#include <expat.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace quillora::bench {

namespace {

// Bytes asked from the zip entry per read. Expat's own buffer is requested at this size, so
// zip_fread writes straight into it.
constexpr int kChunk = 256 * 1024;

// Drops a namespace prefix, so "x:row" gives "row". The parsers are created without namespace
// processing, so prefixed names arrive as written.
const char *localName(const char *name)
{
    const char *colon = std::strrchr(name, ':');
    return colon ? colon + 1 : name;
}

// Feeds one zip entry through the parser to its end. It returns false when the entry is missing, a
// read fails or the parse does not succeed. The empty read at the end is passed as the final
// buffer, so expat checks that the document is complete.
bool pump(zip_t *zip, const char *part, XML_Parser parser)
{
    zip_file_t *file = zip_fopen(zip, part, ZIP_FL_NOCASE);
    if (!file)
        return false;
    bool ok = true;
    for (;;) {
        void *buffer = XML_GetBuffer(parser, kChunk);
        const zip_int64_t got = zip_fread(file, buffer, kChunk);
        // A read error, a parse error or a suspension ends the loop. In that case ok is true only
        // for the last, empty read when no error code is set.
        if (got < 0 || XML_ParseBuffer(parser, int(got), got == 0) != XML_STATUS_OK) {
            ok = got == 0 && XML_GetErrorCode(parser) == XML_ERROR_NONE;
            break;
        }
        // This is reached with got 0 only after the final buffer parsed cleanly.
        if (got == 0)
            break;
    }
    zip_fclose(file);
    return ok;
}

// State of the shared-strings pass. items holds one heap copy per si, in document order, so a
// sheet's shared index points into it. current gathers every t inside one si, so rich text split
// into several runs becomes one string.
struct Strings {
    std::vector<char *> items;
    std::string current;
    bool inItem = false;
    bool inText = false;
};

// State shared by the sheet handlers and the read loop. value gathers the v or t text of the
// current cell. shared marks a cell whose t attribute is "s". ready and cell tell the loop that a
// finished cell is waiting.
struct Sheet {
    const std::vector<char *> *strings;
    std::string value;
    XML_Parser parser;
    bool shared;
    bool inValue;
    bool inText;
    bool ready;
    long row;
    long column;
    char *cell;
};

} // namespace

// Returns -1 when the archive cannot be opened, the sheet entry is missing, or a read or parse
// fails during the sheet pass, even after some cells were handed out.
long readWithExpatLoop(const std::string &path, void (*onCell)(long, long, const char *, size_t))
{
    int error = 0;
    zip_t *zip = zip_open(path.c_str(), ZIP_RDONLY, &error);
    if (!zip)
        return -1;

    Strings strings;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &strings);
    XML_SetElementHandler(
        parser,
        [](void *data, const XML_Char *name, const XML_Char **) {
            auto *s = static_cast<Strings *>(data);
            const char *local = localName(name);
            // A new si restarts the gathered text. A t counts only inside an item.
            if (std::strcmp(local, "si") == 0) {
                s->inItem = true;
                s->current.clear();
            } else if (s->inItem && std::strcmp(local, "t") == 0) {
                s->inText = true;
            }
        },
        [](void *data, const XML_Char *name) {
            auto *s = static_cast<Strings *>(data);
            const char *local = localName(name);
            if (std::strcmp(local, "si") == 0) {
                s->inItem = false;
                // Each copy belongs to items and is freed at the end of the function, after the
                // sheet pass has used it.
                s->items.push_back(strdup(s->current.c_str()));
            } else if (std::strcmp(local, "t") == 0) {
                s->inText = false;
            }
        });
    XML_SetCharacterDataHandler(parser, [](void *data, const XML_Char *text, int length) {
        auto *s = static_cast<Strings *>(data);
        if (s->inText)
            s->current.append(text, size_t(length));
    });
    // A workbook without this entry leaves items empty, and every shared cell then reads as an
    // empty string.
    pump(zip, "xl/sharedStrings.xml", parser);
    XML_ParserFree(parser);

    // The sheet is read as such readers' callers see it: one cell per call, the parser
    // suspended after each cell and resumed for the next.
    Sheet sheet{&strings.items, {}, nullptr, false, false, false, false, 0, 0, nullptr};
    // A missing sheet sets the result to -1 and skips the loop.
    zip_file_t *file = zip_fopen(zip, "xl/worksheets/sheet1.xml", ZIP_FL_NOCASE);
    parser = XML_ParserCreate(nullptr);
    sheet.parser = parser;
    XML_SetUserData(parser, &sheet);
    XML_SetElementHandler(
        parser,
        [](void *data, const XML_Char *name, const XML_Char **atts) {
            auto *s = static_cast<Sheet *>(data);
            const char *local = localName(name);
            // The column restarts with every row, and cells are numbered by their order within it.
            // A row whose first c lies in column C still reports column 1.
            if (std::strcmp(local, "row") == 0) {
                ++s->row;
                s->column = 0;
            } else if (std::strcmp(local, "c") == 0) {
                ++s->column;
                s->shared = false;
                s->value.clear();
                // atts alternates names and values and ends with a null name. Only t="s" marks an
                // index into the shared strings. Other types keep their own text.
                for (int i = 0; atts[i]; i += 2) {
                    if (std::strcmp(atts[i], "t") == 0)
                        s->shared = std::strcmp(atts[i + 1], "s") == 0;
                }
            } else if (std::strcmp(local, "v") == 0) {
                s->inValue = true;
            } else if (std::strcmp(local, "t") == 0) {
                s->inText = true;
            }
        },
        [](void *data, const XML_Char *name) {
            auto *s = static_cast<Sheet *>(data);
            const char *local = localName(name);
            if (std::strcmp(local, "v") == 0) {
                s->inValue = false;
            } else if (std::strcmp(local, "t") == 0) {
                s->inText = false;
            } else if (std::strcmp(local, "c") == 0) {
                // For a shared cell, the gathered text is an index: "3" picks the fourth item. A
                // negative or too large index gives an empty string. A c with no v or t still
                // yields a cell, with empty text.
                const char *text = s->value.c_str();
                if (s->shared) {
                    const long index = std::strtol(text, nullptr, 10);
                    text = index >= 0 && size_t(index) < s->strings->size() ? (*s->strings)[size_t(index)] : "";
                }
                // The caller's copy, freed by the caller after use.
                s->cell = strdup(text);
                s->ready = true;
                // The resumable stop ends the running XML_ParseBuffer or XML_ResumeParser call
                // right after this cell, so the loop can hand the cell over before the parse goes
                // on.
                XML_StopParser(s->parser, XML_TRUE);
            }
        });
    XML_SetCharacterDataHandler(parser, [](void *data, const XML_Char *text, int length) {
        auto *s = static_cast<Sheet *>(data);
        if (s->inValue || s->inText)
            s->value.append(text, size_t(length));
    });

    long cells = file ? 0 : -1;
    while (file) {
        // ready is cleared before each step, so only a cell finished during this step is handed
        // out.
        sheet.ready = false;
        XML_ParsingStatus status;
        XML_GetParsingStatus(parser, &status);
        if (status.parsing == XML_FINISHED)
            break;
        // A suspended parser must be resumed, not fed. It goes on with the rest of the buffer it
        // holds and may suspend again at the next cell.
        if (status.parsing == XML_SUSPENDED) {
            if (XML_ResumeParser(parser) == XML_STATUS_ERROR) {
                cells = -1;
                break;
            }
        } else {
            void *buffer = XML_GetBuffer(parser, kChunk);
            const zip_int64_t got = zip_fread(file, buffer, kChunk);
            // A zero-byte read is parsed as the final buffer. A later pass then sees XML_FINISHED
            // and leaves, after any cell it suspended on is resumed.
            if (got < 0 || XML_ParseBuffer(parser, int(got), got == 0) == XML_STATUS_ERROR) {
                cells = -1;
                break;
            }
        }
        if (sheet.ready) {
            // The copy is freed right after the call, so onCell must not keep the pointer.
            onCell(sheet.row, sheet.column, sheet.cell, std::strlen(sheet.cell));
            std::free(sheet.cell);
            ++cells;
        }
    }
    if (file)
        zip_fclose(file);
    XML_ParserFree(parser);
    for (char *item : strings.items)
        std::free(item);
    // The archive was opened read-only, and discarding closes it without writing anything.
    zip_discard(zip);
    return cells;
}

} // namespace quillora::bench
