/*
 * Opens a three-button question box without waiting for an answer. One of two callbacks runs after
 * the box closes. The box deletes itself once closed.
 */
#include "screens/campaigns/campaign_start_choice.h"

#include <QMessageBox>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace quillora {

QMessageBox *CampaignStartChoice::ask(QWidget *parent, const QString &campaignName, std::function<void()> restart,
                                      std::function<void()> continueRun)
{
    auto *box = new QMessageBox(parent);
    box->setObjectName(u"campaignStartChoice"_s);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowTitle(u"Отправка кампании: "_s + campaignName);
    box->setTextFormat(Qt::PlainText);
    box->setText(u"Выберите действие:"_s);
    QPushButton *fromStart = box->addButton(u"Начать сначала"_s, QMessageBox::AcceptRole);
    fromStart->setObjectName(u"restartChoice"_s);
    QPushButton *goOn = box->addButton(u"Продолжить с места остановки"_s, QMessageBox::AcceptRole);
    goOn->setObjectName(u"continueChoice"_s);
    QPushButton *cancel = box->addButton(u"Отмена"_s, QMessageBox::RejectRole);
    cancel->setObjectName(u"cancelChoice"_s);
    box->setEscapeButton(cancel);
    // The lambda compares the clicked button with the two accept buttons, so Cancel, Escape or
    // closing the window runs neither callback, and an empty callback is skipped. Using the box as
    // context ties the lambda and its moved-in callbacks to the box's lifetime.
    QObject::connect(box, &QDialog::finished, box,
                     [box, fromStart, goOn, restart = std::move(restart), continueRun = std::move(continueRun)] {
                         QAbstractButton *clicked = box->clickedButton();
                         if (clicked == fromStart && restart)
                             restart();
                         else if (clicked == goOn && continueRun)
                             continueRun();
                     });
    // open() returns at once, and the returned pointer becomes dangling once the box has finished
    // and been deleted.
    box->open();
    return box;
}

} // namespace quillora
