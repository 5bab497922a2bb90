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
};

} // namespace quillora
