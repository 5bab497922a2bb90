#pragma once

#include <QString>

class QLabel;
class QWidget;

namespace quillora {

// Small pieces the campaign list and the campaign details draw and say alike.
class CampaignScreenParts {
public:
    // A wrapped plain-text label; role, when given, goes to the "role" property.
    static QLabel *plainLabel(const QString &text, const QString &role = {});
    static QString quoted(const QString &name);
    // The message bar notices of the pause and stop buttons.
    static void showPaused(QWidget *screen, const QString &campaignName);
    static void showStopped(QWidget *screen, const QString &campaignName);
};

} // namespace quillora
