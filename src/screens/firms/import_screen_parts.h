#pragma once

#include "models/firm_group.h"
#include "models/record_map.h"

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace quillora {

// Pieces the firm import screens build the same way.
class ImportScreenParts {
public:
    // A result's counter or text; 0 or empty when absent or of another type.
    static qint64 intOf(const RecordMap &map, const QString &key);
    static QString textOf(const RecordMap &map, const QString &key);

    // Word-wrapped plain text, so that a file or group name never renders as markup.
    static QLabel *label(const QString &text, QWidget *parent, const QString &style = {});
    static QLabel *iconLabel(const QString &name, const QColor &color, int size, QWidget *parent);

    // The screen's top bar with a back arrow over a frameless scroll area; returns the layout
    // of the scrolled page.
    static QVBoxLayout *scrollPage(QWidget *screen, const QString &title);

    // The thin busy bar shown while the groups load, and the drop-down that replaces it.
    static QProgressBar *groupsSpinner(QWidget *parent);
    static QComboBox *groupSelector(const QString &name, const QString &placeholder, QWidget *parent);
    // "name (N фирм)" per group, the id as item data, after an optional first item without
    // data; the selected group is current, else the first item (or none without it).
    static void fillGroupSelector(QComboBox *selector, const QList<FirmGroup> &groups,
                                  std::optional<qint64> selectedId, const std::optional<QString> &noGroupItem);
    static QString groupNameOf(const QList<FirmGroup> &groups, std::optional<qint64> id);

    // "Импорт..." with an hourglass while a run is under way, else the idle text with an upload
    // arrow.
    static void showRunButton(QPushButton *button, bool running, const QString &idleText);
};

} // namespace quillora
