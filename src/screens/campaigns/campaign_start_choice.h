#pragma once

#include <QString>

#include <functional>

class QMessageBox;
class QWidget;

namespace quillora {

// The question both campaign screens ask before a run: start over or go on from where the
// last run stopped. Opened without waiting; the chosen action runs after the box has closed.
class CampaignStartChoice {
public:
    static QMessageBox *ask(QWidget *parent, const QString &campaignName, std::function<void()> restart,
                            std::function<void()> continueRun);
};

} // namespace quillora
