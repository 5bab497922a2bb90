#include "screens/settings_screen.h"

#include "platform/app_error.h"
#include "platform/console.h"
#include "screens/common/message_bar.h"
#include "screens/common/toggle_switch.h"
#include "screens/common/top_bar.h"
#include "screens/tray_preference.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QStackedWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace quillora {

namespace {

QLabel *plainLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setWordWrap(true);
    return label;
}

} // namespace

SettingsScreen::SettingsScreen(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"SettingsScreen"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *topBar = new TopBar(u"Настройки"_s, this);
    topBar->setBackVisible(true);
    layout->addWidget(topBar);

    m_body = new QStackedWidget(this);
    auto *loading = new QWidget(m_body);
    auto *loadingLayout = new QVBoxLayout(loading);
    auto *spinner = new QProgressBar(loading);
    spinner->setRange(0, 0);
    spinner->setTextVisible(false);
    spinner->setFixedWidth(160);
    loadingLayout->addWidget(spinner, 0, Qt::AlignCenter);
    m_body->addWidget(loading);

    auto *content = new QWidget(m_body);
    auto *list = new QVBoxLayout(content);
    list->setContentsMargins(24, 16, 24, 16);
    list->setSpacing(12);
    QLabel *heading = plainLabel(u"Поведение окна"_s, content);
    heading->setProperty("heading", true);
    list->addWidget(heading);

    auto *row = new QHBoxLayout;
    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    texts->addWidget(plainLabel(u"Сворачивать в системный трей"_s, content));
    QLabel *subtitle =
        plainLabel(u"При закрытии окна приложение будет сворачиваться в трей вместо полного выхода"_s, content);
    subtitle->setProperty("secondary", true);
    texts->addWidget(subtitle);
    row->addLayout(texts, 1);
    m_switch = new ToggleSwitch(content);
    m_switch->setObjectName(u"minimizeToTraySwitch"_s);
    m_switch->setAccessibleName(u"Сворачивать в системный трей"_s);
    row->addWidget(m_switch, 0, Qt::AlignVCenter);
    list->addLayout(row);

    m_trayNote = plainLabel(u"Системный трей недоступен на этом компьютере, поэтому закрытие окна завершает "
                            u"работу приложения."_s,
                            content);
    m_trayNote->setObjectName(u"trayUnavailableNote"_s);
    m_trayNote->setProperty("fieldError", true);
    m_trayNote->setVisible(!TrayPreference::isTrayAvailable());
    list->addWidget(m_trayNote);

    auto *divider = new QFrame(content);
    divider->setProperty("divider", true);
    list->addWidget(divider);
    QLabel *howTo = plainLabel(u"Как использовать трей:"_s, content);
    howTo->setProperty("heading", true);
    list->addWidget(howTo);
    list->addWidget(plainLabel(u"• Левый клик по иконке - показать окно"_s, content));
    list->addWidget(plainLabel(u"• Правый клик - открыть меню"_s, content));
    list->addWidget(plainLabel(u"• Меню содержит: Показать, Выход"_s, content));
    list->addStretch(1);
    m_body->addWidget(content);
    layout->addWidget(m_body, 1);

    // Toggled, not clicked: a switch flipped by an assistive tool or setChecked counts too.
    connect(m_switch, &ToggleSwitch::toggled, this, [this](bool checked) {
        if (checked == m_minimizeToTray)
            return;
        // Back to the stored value until the new one is stored.
        m_switch->setChecked(m_minimizeToTray);
        saveMinimizeToTray(checked);
    });
    load();
}

QCoro::Task<void> SettingsScreen::load()
{
    QPointer<SettingsScreen> self(this);
    bool value = false;
    try {
        value = co_await TrayPreference::instance().load();
    } catch (const std::exception &error) {
        Console::print(u"SettingsScreen: reading minimize_to_tray failed: "_s + QString::fromUtf8(error.what()));
    }
    if (!self)
        co_return;
    m_minimizeToTray = value;
    m_isLoading = false;
    showValue();
    m_body->setCurrentIndex(1);
    Q_EMIT loaded();
}

void SettingsScreen::showValue()
{
    m_switch->setChecked(m_minimizeToTray);
    m_switch->setEnabled(!m_saving && TrayPreference::isTrayAvailable());
}

QCoro::Task<void> SettingsScreen::saveMinimizeToTray(bool value)
{
    QPointer<SettingsScreen> self(this);
    if (m_saving)
        co_return;
    m_saving = true;
    showValue();
    bool stored = false;
    QString failure;
    try {
        co_await TrayPreference::instance().store(value);
        stored = true;
    } catch (const std::exception &error) {
        failure = errorText(error);
        Console::print(u"SettingsScreen: storing minimize_to_tray failed: "_s + failure);
    }
    if (!self)
        co_return;
    m_saving = false;
    if (stored)
        m_minimizeToTray = value;
    showValue();
    if (!stored)
        MessageBar::show(this, u"Ошибка при сохранении настроек: "_s + failure, MessageBar::Kind::Error);
    if (stored) {
        MessageBar::show(this,
                         value ? u"Приложение будет сворачиваться в трей"_s
                               : u"Приложение будет закрываться при нажатии X"_s,
                         MessageBar::Kind::Plain, 2000);
        Q_EMIT saved(value);
    }
}

} // namespace quillora
