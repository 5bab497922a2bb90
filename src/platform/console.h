#pragma once

#include <QString>

namespace quillora {

// Progress and error lines for the console. Callers put their own class prefix in front
// ("[DatabaseService] …", "FirmDao: …"). Secrets never go through here.
class Console {
public:
    static void print(const QString &line);
    // Whether printed lines go anywhere: a caller with many lines to build can skip them.
    static bool enabled();

    // Makes every message of the process (these lines, Qt's own warnings) go to the standard
    // error stream through a buffer that a thread of its own writes out, so that a job
    // printing a line per row pays for queuing the line, not for a write per line. Lines
    // keep their order; a fatal message first writes out what is queued. What is queued at
    // exit is written then. Installed once, at start-up, before any other thread prints.
    static void installBufferedWriter();
    // Blocks until every line queued so far is written.
    static void flush();
};

} // namespace quillora
